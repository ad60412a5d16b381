// Key to sound, as a child hears it: the spacebar released on the program's
// display to the first sample above -40 dBFS that reaches the sound server's
// null sink, recorded at its monitor. Presses a second apart, after 3 s of
// quiet and after 60 s (the device let go, the sink idle); and inside each
// phrase the longest run of exact zeros between audible samples (an underrun
// of the stream shows as one). The two programs families use for small
// children at a keyboard are measured in the same run, interleaved with the
// program round by round, on a quiet machine and then with two busy loops
// on the machine's cores.
//
// On X11 (inside tests/e2e/run_e2e.sh) the keys go through XTest. On Wayland
// (inside run_wayland.sh with sway, `--wayland-keys WL_SPACEBAR`) they go
// through the compositor's virtual keyboard, the program runs as a Wayland
// client and the peers through XWayland.
//
// BENCH_PRESSES sets the presses a second apart (40), BENCH_QUIET_PRESSES
// those after 3 s (20), BENCH_LONG_QUIET those after 60 s (5, each program;
// 0 leaves them out), BENCH_ROUNDS the rounds they are spread over (4),
// BENCH_BUSY the busy loops of the second pass (2; 0 leaves it out),
// BENCH_PEERS=0 leaves out the peers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "harness.h"
#include "session.h"

using namespace e2e;

namespace {

constexpr int kRate = 48000;
constexpr int kAudible = 328;   // -40 dBFS
constexpr int kFaint = 33;      // -60 dBFS: above the sink's resampler's ringing
constexpr double kGapMs = 2.0;  // a run of exact zeros longer than this inside a phrase is a gap

// CLOCK_MONOTONIC, which the Wayland key sender reports in too.
double NowSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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
        auto b = std::lower_bound(blocks_.begin(), blocks_.end(), t,
                                  [](const Block& block, double time) { return block.arrived < time; });
        if (b == blocks_.end())
            return std::nullopt;
        const std::size_t begin = b == blocks_.begin() ? 0 : (b - 1)->end;
        for (std::size_t i = begin; i < b->end; ++i)
            if (TimeOf(i) >= t)
                return i;
        return b->end;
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

// The spacebar, sent where a real one would come from.
class SpaceKey {
public:
    virtual ~SpaceKey() = default;
    virtual bool Usable() const = 0;
    // Returns the time at which the display server had the key.
    virtual double Send(bool down) = 0;
    // A press held 40 ms; the time of its press or of its release.
    double Tap(bool atPress)
    {
        const double down = Send(true);
        QTest::qWait(40);
        const double up = Send(false);
        return atPress ? down : up;
    }
};

class XTestKey final : public SpaceKey {
public:
    XTestKey()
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
    bool Usable() const override { return c_ != nullptr && space_ != 0; }
    double Send(bool down) override
    {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, space_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // Once the server has answered this, it has taken the key.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return NowSeconds();
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_keycode_t space_ = 0;
};

// Through the compositor's virtual keyboard, by wl_spacebar.
class WaylandKey final : public SpaceKey {
public:
    explicit WaylandKey(const QString& helper)
    {
        helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper_.start(helper, {});
        usable_ = helper_.waitForStarted(5000) && ReadLine() == "ready";
    }
    ~WaylandKey() override
    {
        helper_.closeWriteChannel();
        if (!helper_.waitForFinished(2000))
            helper_.kill();
    }
    bool Usable() const override { return usable_; }
    double Send(bool down) override
    {
        helper_.write(down ? "down\n" : "up\n");
        helper_.waitForBytesWritten(1000);
        const QByteArray answer = ReadLine();
        if (!answer.startsWith("ok "))
            return NowSeconds();
        return answer.mid(3).toDouble() / 1e9;
    }

private:
    QByteArray ReadLine()
    {
        QDeadlineTimer deadline(5000);
        while (!helper_.canReadLine() && !deadline.hasExpired())
            helper_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        return helper_.readLine().trimmed();
    }
    QProcess helper_;
    bool usable_ = false;
};

struct Heard {
    double latencyMs = -1;  // -1: nothing heard
    double startMs = -1;    // to the sound's first sample above -60 dBFS: the path, without the word's own rise
    double longestZerosMs = 0;
};

// The sound that a key at `at` started: its first audible sample, and the
// exact zeros inside it up to its end (a quarter second of quiet).
Heard Judge(const Recorder& rec, double at)
{
    Heard h;
    const auto from = rec.IndexAt(at);
    if (!from)
        return h;
    const auto& s = rec.Samples();
    std::size_t start = *from;
    while (start < s.size() && std::abs(s[start]) <= kFaint)
        ++start;
    std::size_t first = start;
    while (first < s.size() && std::abs(s[first]) <= kAudible)
        ++first;
    if (first >= s.size() || rec.TimeOf(first) - at > 1.5)
        return h;
    h.latencyMs = (rec.TimeOf(first) - at) * 1000;
    h.startMs = (rec.TimeOf(start) - at) * 1000;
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

int Setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

QString LoadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// A program measured: this one, which answers the release of the second
// press of a card, or a peer, which answers every key as it goes down with a
// sound of its own (Debian's packages put them in /usr/games).
struct Subject {
    QString name;
    QString executable;
    QStringList arguments;
    QString windowTitle;  // a peer's; empty for this program
    // Set for it on Wayland, where the peers run through XWayland.
    QStringList waylandEnvironment = {};
    bool IsPeer() const { return !windowTitle.isEmpty(); }
};

class Bench {
public:
    Bench(SpaceKey& keys, Recorder& rec, Audio& audio, bool wayland)
        : keys_(keys), rec_(rec), audio_(audio), wayland_(wayland)
    {}

    // Started and ready for its first measured press.
    bool Start(const Subject& subject, Program& p)
    {
        if (!subject.IsPeer()) {
            if (!wayland_) {
                QString why;
                if (StartReady(p, audio_, &why))
                    return true;
                std::printf("%s: %s\n", qPrintable(subject.name), qPrintable(why));
                return false;
            }
            // A Wayland client has no X window to wait for: the greeting,
            // then the start-up pause, end it.
            if (!p.Start(subject.executable) || !audio_.Heard(p.StartedAt(), 5000) || !audio_.WaitForQuiet(700, 8000)) {
                std::printf("%s: no greeting\n", qPrintable(subject.name));
                return false;
            }
            QTest::qWait(1500);
            return true;
        }
        if (!QFileInfo(subject.executable).isExecutable())
            return false;
        // GCompris plays music under its activities unless told not to.
        if (const QString config = qEnvironmentVariable("XDG_CONFIG_HOME"); !config.isEmpty()) {
            QDir().mkpath(config + "/gcompris");
            QFile settings(config + "/gcompris/gcompris-qt.conf");
            if (!settings.exists() && settings.open(QIODevice::WriteOnly))
                settings.write("[General]\nenableBackgroundMusic=false\n");
        }
        p.SetArguments(subject.arguments);
        p.KeepOutput();  // GCompris reports every download it cannot make
        if (wayland_) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const QString& setting : subject.waylandEnvironment)
                environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
            p.SetEnvironment(environment);
        }
        if (!p.Start(subject.executable)) {
            std::printf("%s: could not start\n", qPrintable(subject.name));
            return false;
        }
        QDeadlineTimer shown(15000);
        while (p.FindWindow(subject.windowTitle, true) == 0 && !shown.hasExpired())
            QTest::qWait(50);
        if (shown.hasExpired()) {
            std::printf("%s: no window \"%s\" within 15 s\n", qPrintable(subject.name),
                        qPrintable(subject.windowTitle));
            return false;
        }
        // Its start-up sounds, if any, and a first press that may only give it the focus.
        QTest::qWait(2000);
        keys_.Tap(true);
        QTest::qWait(1000);
        return true;
    }

    void Stop(const Subject& subject, Program& p)
    {
        QString why;
        if (subject.IsPeer() || wayland_ || !ClosesWithin(p, 2000, &why))
            p.Kill();
        p.WaitForExit(3000);
    }

    // `count` presses that sound, each after `quietMs` of quiet. This program:
    // a press that shows a card, the quiet, then the press that says it. A
    // peer: a press once the sink has been quiet that long (a peer's sound
    // may last seconds), at least 0.6 s, and a second after the last.
    std::vector<Heard> Presses(const Subject& subject, int count, int quietMs)
    {
        std::vector<double> at;
        for (int i = 0; i < count; ++i) {
            if (!subject.IsPeer()) {
                keys_.Tap(false);
                QTest::qWait(quietMs);
                at.push_back(keys_.Tap(false));
            } else {
                if (!audio_.WaitForQuiet(std::max(600, quietMs), quietMs + 10000)) {
                    ++notQuiet_[subject.name];
                    continue;
                }
                at.push_back(keys_.Tap(true));
            }
            QTest::qWait(1000);
        }
        QDeadlineTimer deadline(5000);
        while (!at.empty() && !rec_.CaughtUpTo(at.back() + 2.0) && !deadline.hasExpired())
            QTest::qWait(20);
        std::vector<Heard> heard;
        for (double t : at)
            heard.push_back(Judge(rec_, t));
        return heard;
    }

    int NotQuiet(const QString& name) const
    {
        const auto it = notQuiet_.find(name);
        return it == notQuiet_.end() ? 0 : it->second;
    }

private:
    SpaceKey& keys_;
    Recorder& rec_;
    Audio& audio_;
    bool wayland_;
    std::map<QString, int> notQuiet_;
};

struct Case {
    const char* name;
    int quietMs;
    int presses;  // in all, over the rounds
};

void PrintRow(const QString& subject, const char* what, const std::vector<Heard>& heard)
{
    std::vector<double> ms, start;
    double zeros = 0;
    int silent = 0, gaps = 0;
    for (const Heard& h : heard) {
        if (h.latencyMs < 0) {
            ++silent;
            continue;
        }
        ms.push_back(h.latencyMs);
        start.push_back(h.startMs);
        zeros = std::max(zeros, h.longestZerosMs);
        gaps += h.longestZerosMs > kGapMs;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(start.begin(), start.end());
    const auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? -1.0 : v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("| %s | %s | %zu | %.1f / %.1f ms | %.1f - %.1f | %.1f / %.1f ms | %d | %d | %.1f ms |\n",
                qPrintable(subject), what, heard.size(), at(ms, 0.5), at(ms, 0.9), ms.empty() ? -1.0 : ms.front(),
                ms.empty() ? -1.0 : ms.back(), at(start, 0.5), at(start, 0.9), silent, gaps, zeros);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QString waylandKeys;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--wayland-keys")
            waylandKeys = QString::fromLocal8Bit(argv[i + 1]);
    const bool wayland = !waylandKeys.isEmpty();
    // The bench itself talks X (to XWayland on Wayland, for the peers'
    // windows); the programs it starts choose for themselves.
    if (wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (wayland)
        qunsetenv("QT_QPA_PLATFORM");
    std::unique_ptr<SpaceKey> keys;
    if (wayland)
        keys = std::make_unique<WaylandKey>(waylandKeys);
    else
        keys = std::make_unique<XTestKey>();
    Recorder rec;
    Audio audio;
    if (!keys->Usable() || !rec.Start() || !audio.Start()) {
        std::fprintf(stderr, "latency_bench: needs the display's keys (XTest, or wl_spacebar on Wayland) and the null "
                             "sink of run_e2e.sh or run_wayland.sh\n");
        return 1;
    }
    const char* system = wayland ? "Wayland (sway)" : "X11 (openbox)";
    std::vector<Subject> subjects{{"Quibbet", Program::Executable(), {}, {}}};
    if (Setting("BENCH_PEERS", 1) != 0) {
        // bambam plays the same sound for the same key with -d. On Wayland
        // it refuses to start (it cannot hold the keyboard there) unless told
        // that this is fine.
        QStringList bambamArguments{"-d"};
        if (wayland)
            bambamArguments << "--wayland-ok";
        for (Subject peer :
             {Subject{"bambam", "/usr/games/bambam", bambamArguments, "Bam Bam", {"SDL_VIDEODRIVER=x11"}},
              Subject{"GCompris (baby keyboard)",
                      "/usr/games/gcompris-qt",
                      {"--launch", "baby_keyboard"},
                      "GCompris",
                      {"QT_QPA_PLATFORM=xcb"}}}) {
            if (QFileInfo(peer.executable).isExecutable())
                subjects.push_back(peer);
            else
                std::printf("%s: not installed (%s)\n", qPrintable(peer.name), qPrintable(peer.executable));
        }
    }
    Bench bench(*keys, rec, audio, wayland);
    const int rounds = std::max(1, Setting("BENCH_ROUNDS", 4));
    const std::vector<Case> cases{{"presses 1 s apart", 1000, Setting("BENCH_PRESSES", 40)},
                                  {"after 3 s of quiet", 3000, Setting("BENCH_QUIET_PRESSES", 20)}};

    std::printf("key to sound on %s; the peers answer the press, this program the release of a card's second press\n",
                system);
    std::printf("| program | case | presses | to -40 dBFS, median / p90 | range (ms) | to -60 dBFS, median / p90 | "
                "unheard | phrases with zeros over %.0f ms | longest zeros inside a phrase |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                kGapMs);
    std::vector<int> passes{0};
    if (const int busy = Setting("BENCH_BUSY", 2); busy > 0)
        passes.push_back(busy);
    for (int loops : passes) {
        std::unique_ptr<Load> load = loops > 0 ? std::make_unique<Load>(loops) : nullptr;
        const QString before = LoadAverage();
        std::map<std::pair<QString, int>, std::vector<Heard>> results;
        for (int round = 0; round < rounds; ++round)
            for (const Subject& subject : subjects) {
                Program p;
                if (!bench.Start(subject, p)) {
                    p.Kill();
                    continue;
                }
                for (std::size_t c = 0; c < cases.size(); ++c) {
                    const int share = cases[c].presses / rounds + (round < cases[c].presses % rounds ? 1 : 0);
                    auto heard = bench.Presses(subject, share, cases[c].quietMs);
                    auto& all = results[{subject.name, int(c)}];
                    all.insert(all.end(), heard.begin(), heard.end());
                }
                bench.Stop(subject, p);
            }
        const QString loadText = loops > 0 ? QStringLiteral(", %1 busy loops").arg(loops) : QString();
        for (const Subject& subject : subjects)
            for (std::size_t c = 0; c < cases.size(); ++c)
                PrintRow(subject.name + loadText, cases[c].name, results[{subject.name, int(c)}]);
        // After a long quiet, once, on the quiet machine.
        if (const int longQuiet = Setting("BENCH_LONG_QUIET", 5); loops == 0 && longQuiet > 0)
            for (const Subject& subject : subjects) {
                Program p;
                if (!bench.Start(subject, p)) {
                    p.Kill();
                    continue;
                }
                PrintRow(subject.name, "after 60 s of quiet", bench.Presses(subject, longQuiet, 60000));
                bench.Stop(subject, p);
            }
        std::printf("| load average (1, 5, 15 min) before / after%s | %s / %s |\n", qPrintable(loadText),
                    qPrintable(before), qPrintable(LoadAverage()));
    }
    for (const Subject& subject : subjects)
        if (const int n = bench.NotQuiet(subject.name); n > 0)
            std::printf("%s: %d presses left out, the sink never quiet before them\n", qPrintable(subject.name), n);
    // While its buffers are still there: its process may hand over output as it goes.
    audio.Stop();
    return 0;
}
