// Key to sound, as a child hears it: the spacebar released through XTest on
// the program's X server, to the first sample above -40 dBFS that reaches the
// sound server's null sink, recorded at its monitor. Presses a second apart,
// after 3 s of quiet and after 60 s (the device let go, the sink idle); and
// inside each phrase the longest run of exact zeros between its first and last
// audible sample (an underrun would show as one).
// Run inside tests/e2e/run_e2e.sh (make bench does). BENCH_PRESSES sets the
// number of presses a second apart (40), BENCH_QUIET_PRESSES the number after
// 3 s (40), BENCH_LONG_QUIET the number after 60 s (5, which take five
// minutes; 0 leaves them out), BENCH_PEERS=0 leaves out the peers (below).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "harness.h"
#include "session.h"

using namespace e2e;

namespace {

constexpr int kRate = 48000;
constexpr int kAudible = 328;  // -40 dBFS

double NowSeconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed() / 1e9;
}

// Every sample of the sink's monitor, each stamped with the time it was
// played: the time its block arrived, less the samples after it in that
// block. What the recorder itself adds (its 5 ms latency) is counted in.
class Recorder : public QObject {
public:
    bool Start()
    {
        connect(&parec_, &QProcess::readyReadStandardOutput, this, [this] {
            const double arrived = NowSeconds();
            carry_ += parec_.readAllStandardOutput();
            const qsizetype whole = carry_.size() / 2;
            const auto* s = reinterpret_cast<const std::int16_t*>(carry_.constData());
            samples_.insert(samples_.end(), s, s + whole);
            blocks_.push_back({arrived, samples_.size()});
            carry_.remove(0, whole * 2);
        });
        parec_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        parec_.start("parec", {"-d", "cap.monitor", "--raw", "--format=s16le", QStringLiteral("--rate=%1").arg(kRate),
                               "--channels=1", "--latency-msec=5"});
        return parec_.waitForStarted(5000);
    }
    ~Recorder()
    {
        // The process is destroyed after the samples, and may still hand
        // over output while it goes.
        parec_.disconnect();
        parec_.terminate();
        parec_.waitForFinished(2000);
    }
    // When sample i was played.
    double TimeOf(std::size_t i) const
    {
        auto block = std::lower_bound(blocks_.begin(), blocks_.end(), i + 1,
                                      [](const Block& b, std::size_t end) { return b.end < end; });
        if (block == blocks_.end())
            return -1;
        return block->arrived - double(block->end - i) / kRate;
    }
    // The first sample at or after time t; nullopt if none has arrived yet.
    std::optional<std::size_t> IndexAt(double t) const
    {
        for (std::size_t b = 0; b < blocks_.size(); ++b)
            if (blocks_[b].arrived >= t) {
                const std::size_t begin = b == 0 ? 0 : blocks_[b - 1].end;
                for (std::size_t i = begin; i < blocks_[b].end; ++i)
                    if (TimeOf(i) >= t)
                        return i;
                return blocks_[b].end;
            }
        return std::nullopt;
    }
    const std::vector<std::int16_t>& Samples() const { return samples_; }
    bool CaughtUpTo(double t) const { return !blocks_.empty() && blocks_.back().arrived >= t; }

private:
    struct Block {
        double arrived;
        std::size_t end;
    };
    QProcess parec_;
    QByteArray carry_;
    std::vector<std::int16_t> samples_;
    std::vector<Block> blocks_;
};

class Keyboard {
public:
    Keyboard()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        c_ = x11 ? x11->connection() : nullptr;
        if (c_ == nullptr)
            return;
        // The spacebar's key code on this server's keyboard map.
        const xcb_setup_t* setup = xcb_get_setup(c_);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        if (map == nullptr)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k <= setup->max_keycode - setup->min_keycode && space_ == 0; ++k)
            if (syms[k * map->keysyms_per_keycode] == 0x20)
                space_ = xcb_keycode_t(setup->min_keycode + k);
        free(map);
    }
    bool Usable() const { return c_ != nullptr && space_ != 0; }
    // Sends the press and release, and returns when the release was sent
    // (or the press, for a program that answers the press).
    double Space(bool atPress = false)
    {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, space_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
        const double down = NowSeconds();
        QTest::qWait(40);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, space_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
        return atPress ? down : NowSeconds();
    }

private:
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_ = nullptr;
    xcb_keycode_t space_ = 0;
};

struct Heard {
    double latencyMs = -1;  // -1: nothing heard
    double longestZerosMs = 0;
};

// The sound that a release at `up` started: its first audible sample, and
// the exact zeros inside it up to its end (a quarter second of quiet).
Heard Judge(const Recorder& rec, double up)
{
    Heard h;
    const auto from = rec.IndexAt(up);
    if (!from)
        return h;
    const auto& s = rec.Samples();
    std::size_t first = *from;
    while (first < s.size() && std::abs(s[first]) <= kAudible)
        ++first;
    if (first >= s.size() || rec.TimeOf(first) - up > 1.5)
        return h;
    h.latencyMs = (rec.TimeOf(first) - up) * 1000;
    // A run of zeros counts once sound is heard after it: the sink's resampler
    // rings a few faint samples on either side of a gap, so the run seldom
    // ends right at an audible sample.
    std::size_t quiet = 0, zeros = 0, sinceSound = 0, longest = 0;
    for (std::size_t i = first; i < s.size() && quiet < kRate / 4; ++i) {
        if (s[i] == 0) {
            ++zeros;
        } else {
            sinceSound = std::max(sinceSound, zeros);
            zeros = 0;
        }
        if (std::abs(s[i]) > kAudible) {
            quiet = 0;
            longest = std::max(longest, sinceSound);
            sinceSound = 0;
        } else {
            ++quiet;
        }
    }
    h.longestZerosMs = longest * 1000.0 / kRate;
    return h;
}

void Report(const char* what, std::vector<Heard> heard)
{
    std::vector<double> ms;
    double zeros = 0;
    int silent = 0;
    for (const Heard& h : heard) {
        if (h.latencyMs < 0) {
            ++silent;
            continue;
        }
        ms.push_back(h.latencyMs);
        zeros = std::max(zeros, h.longestZerosMs);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms.empty() ? -1.0 : ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
    };
    std::printf("%-34s %3zu presses  median %6.1f ms  p90 %6.1f ms  [%5.1f - %5.1f]  unheard %d  longest zeros inside "
                "a phrase %.1f ms\n",
                what, heard.size(), at(0.5), at(0.9), ms.empty() ? -1.0 : ms.front(), ms.empty() ? -1.0 : ms.back(),
                silent, zeros);
    std::fflush(stdout);
}

int Setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

// The programs families use for small children at a keyboard, where
// installed (Debian's packages put them in /usr/games): each answers the key
// as it goes down, with a sound of its own, so the figure is press to sound.
struct Peer {
    const char* name;
    QString executable;
    QStringList arguments;
    QString windowTitle;
};

// Presses BENCH_PEER_PRESSES (20) of the spacebar, each once the sink has
// been quiet for 0.6 s (a peer's sound may last seconds) and at least 1 s
// after the last, then the same after 3 s of quiet.
void MeasurePeer(const Peer& peer, Keyboard& keys, const Recorder& rec, Audio& audio)
{
    if (!QFileInfo(peer.executable).isExecutable()) {
        std::printf("%s: not installed (%s)\n", peer.name, qPrintable(peer.executable));
        return;
    }
    // GCompris plays music under its activities unless told not to.
    if (const QString config = qEnvironmentVariable("XDG_CONFIG_HOME"); !config.isEmpty()) {
        QDir().mkpath(config + "/gcompris");
        QFile settings(config + "/gcompris/gcompris-qt.conf");
        if (!settings.exists() && settings.open(QIODevice::WriteOnly))
            settings.write("[General]\nenableBackgroundMusic=false\n");
    }
    Program q;
    q.SetArguments(peer.arguments);
    if (!q.Start(peer.executable)) {
        std::printf("%s: could not start\n", peer.name);
        return;
    }
    QDeadlineTimer shown(15000);
    while (q.FindWindow(peer.windowTitle, true) == 0 && !shown.hasExpired())
        QTest::qWait(50);
    if (shown.hasExpired()) {
        std::printf("%s: no window \"%s\" within 15 s\n", peer.name, qPrintable(peer.windowTitle));
        q.Kill();
        return;
    }
    // Its start-up sounds, if any, and a first press that may only give it the focus.
    QTest::qWait(2000);
    keys.Space(true);
    QTest::qWait(1000);
    int notQuiet = 0;
    const auto presses = [&](int count, int quietMs) {
        std::vector<double> downs;
        for (int i = 0; i < count; ++i) {
            // A press while its last sound still plays would time that sound.
            if (!audio.WaitForQuiet(std::max(600, quietMs), quietMs + 10000)) {
                ++notQuiet;
                continue;
            }
            downs.push_back(keys.Space(true));
            QTest::qWait(1000);
        }
        QDeadlineTimer deadline(5000);
        while (!downs.empty() && !rec.CaughtUpTo(downs.back() + 2.0) && !deadline.hasExpired())
            QTest::qWait(20);
        std::vector<Heard> heard;
        for (double down : downs)
            heard.push_back(Judge(rec, down));
        return heard;
    };
    const std::string name = std::string(peer.name) + ", ";
    Report((name + "presses apart").c_str(), presses(Setting("BENCH_PEER_PRESSES", 20), 600));
    Report((name + "after 3 s of quiet").c_str(), presses(5, 3000));
    if (notQuiet > 0)
        std::printf("%s: %d presses left out, the sink never quiet before them\n", peer.name, notQuiet);
    q.Kill();
    q.WaitForExit(3000);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    Keyboard keys;
    Recorder rec;
    Audio audio;
    if (!keys.Usable() || !rec.Start() || !audio.Start()) {
        std::fprintf(stderr, "latency_bench: needs the X server's XTest and the null sink of run_e2e.sh\n");
        return 1;
    }
    Program p;
    QString why;
    if (!StartReady(p, audio, &why)) {
        std::fprintf(stderr, "latency_bench: %s\n", qPrintable(why));
        return 1;
    }
    // A press that shows a number, then, after the quiet, the press that
    // says it; judged once the recording has caught up.
    const auto presses = [&](int count, int quietMs) {
        std::vector<double> ups;
        for (int i = 0; i < count; ++i) {
            keys.Space();
            QTest::qWait(quietMs);
            ups.push_back(keys.Space());
            QTest::qWait(1000);
        }
        QDeadlineTimer deadline(5000);
        while (!ups.empty() && !rec.CaughtUpTo(ups.back() + 2.0) && !deadline.hasExpired())
            QTest::qWait(20);
        std::vector<Heard> heard;
        for (double up : ups)
            heard.push_back(Judge(rec, up));
        return heard;
    };
    Report("presses 1 s apart", presses(Setting("BENCH_PRESSES", 40), 1000));
    Report("after 3 s of quiet", presses(Setting("BENCH_QUIET_PRESSES", 40), 3000));
    if (const int rested = Setting("BENCH_LONG_QUIET", 5); rested > 0)
        Report("after 60 s of quiet", presses(rested, 60000));
    QString closed;
    ClosesWithin(p, 2000, &closed);
    if (Setting("BENCH_PEERS", 1) != 0) {
        // bambam plays the same sound for the same key with -d.
        MeasurePeer({"bambam", "/usr/games/bambam", {"-d"}, "Bam Bam"}, keys, rec, audio);
        MeasurePeer(
            {"gcompris-qt (baby keyboard)", "/usr/games/gcompris-qt", {"--launch", "baby_keyboard"}, "GCompris"}, keys,
            rec, audio);
    }
    // While its buffers are still there: its process may hand over output as it goes.
    audio.Stop();
    return 0;
}
