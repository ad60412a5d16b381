// The real program measured from outside, as a family's machine runs it:
// exec to both windows mapped and to the end of start-up, resident memory
// after start-up and after 10,000 presses, CPU while idle, Close to exit.
// An empty full-screen Qt window (empty_window), started in turn with the
// program, is what the start-up is held against, and the two programs
// families use for small children at a keyboard, Bambam and GCompris, are
// measured in the same runs where installed.
// Run inside tests/e2e/run_e2e.sh (make bench does), which provides the X
// server, window manager and sound server.
//
// program_bench [--startup-only] [--runs N] [--gap MS] [--no-peers]
//               [--against OTHER]
// OTHER, a second build of the program, is started in every run too, in turn
// with this one, so that two builds are compared under the same load. Every
// start follows the end of the one before by --gap ms (1000; three times as
// long after the peers): the X server and the window manager are done with the
// windows of the program before.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTest>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

double Median(std::vector<qint64> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

qint64 Min(const std::vector<qint64>& v) { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); }
qint64 Max(const std::vector<qint64>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

QByteArray LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

// Proportional set size: the pages shared with other processes counted in
// part, as /proc/PID/smaps_rollup gives it.
qint64 PssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

// When windows are mapped, from the X server's MapNotify events on a
// connection of its own, as a user sees them appear. Asking the server in a
// loop instead put the watcher's own requests between the program and the
// server during the very start-up it measured, and rounded to the loop.
class MapWatch {
public:
    // The key under which the first window of the process is seen.
    static inline const QString kFirstWindow = QStringLiteral("first window");

    MapWatch() : c_(xcb_connect(nullptr, nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Every new top-level window is announced here, and then watched itself:
        // a window manager maps it inside its frame, where the root hears nothing.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        netName_ = Atom("_NET_WM_NAME");
        netPid_ = Atom("_NET_WM_PID");
        xcb_flush(c_);
    }
    ~MapWatch() { xcb_disconnect(c_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Waits until a window of each title is mapped (kFirstWindow: any window
    // of the process pid); the times are NowMs()'s.
    QHash<QString, qint64> Wait(const QStringList& titles, qint64 pid, int ms)
    {
        QHash<QString, qint64> seen;
        QDeadlineTimer deadline(ms);
        while (seen.size() < titles.size() && !deadline.hasExpired()) {
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            const qint64 now = NowMs();
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    const xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
                    // On a loaded machine the window manager may have mapped it before
                    // the watch was in place: then it counts as mapped now.
                    xcb_get_window_attributes_reply_t* a =
                        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
                    if (a && a->map_state != XCB_MAP_STATE_UNMAPPED)
                        Seen(w, NowMs(), titles, pid, seen);
                    free(a);
                } else if (type == XCB_MAP_NOTIFY) {
                    auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    // A window's own event, not the root's news of a frame.
                    if (map->event == map->window)
                        Seen(map->window, now, titles, pid, seen);
                }
                free(e);
            }
            if (xcb_connection_has_error(c_))
                break;
        }
        return seen;
    }

private:
    void Seen(xcb_window_t w, qint64 at, const QStringList& titles, qint64 pid, QHash<QString, qint64>& seen)
    {
        if (titles.contains(kFirstWindow) && !seen.contains(kFirstWindow) && Pid(w) == pid)
            seen.insert(kFirstWindow, at);
        const QString title = Title(w);
        if (titles.contains(title) && !seen.contains(title))
            seen.insert(title, at);
    }
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    }
    QByteArray Property(xcb_window_t w, xcb_atom_t property)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        const QByteArray value =
            r ? QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r))
              : QByteArray();
        free(r);
        return value;
    }
    QString Title(xcb_window_t w)
    {
        QByteArray title = Property(w, netName_);
        if (title.isEmpty())
            title = Property(w, XCB_ATOM_WM_NAME);
        return QString::fromUtf8(title);
    }
    qint64 Pid(xcb_window_t w)
    {
        const QByteArray value = Property(w, netPid_);
        return value.size() == 4 ? *reinterpret_cast<const quint32*>(value.constData()) : -1;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t netName_ = XCB_ATOM_NONE;
    xcb_atom_t netPid_ = XCB_ATOM_NONE;
};

qint64 TimeClose(Program& p)
{
    const qint64 t = NowMs();
    p.ClickClient(at::kClose.center());
    if (!p.WaitForExit(5000))
        return -1;
    return NowMs() - t;
}

// One program of the comparison: how it is started, which windows tell that
// it is up, and what was measured of it run by run.
struct Contender {
    Contender(QString name, QString executable, QStringList arguments, QStringList windows, bool isQuibbet = false)
        : name(std::move(name)),
          executable(std::move(executable)),
          arguments(std::move(arguments)),
          windows(std::move(windows)),
          isQuibbet(isQuibbet)
    {}

    QString name;
    QString executable;
    QStringList arguments;
    QStringList windows;  // titles, or MapWatch::kFirstWindow
    bool isQuibbet;
    std::map<QString, std::vector<qint64>> mapped;  // exec to mapped, by window
    std::vector<qint64> rssKb, pssKb, end, close;
    std::optional<double> idleCpu;
};

// Resident memory is read this long after the exec: start-up over for every
// contender (GCompris shows its menu after 1-2 s), the program's greeting
// heard to its end.
constexpr int kSettledMs = 5000;

// Starts the contender, waits for its windows, reads its memory once it has
// settled, then ends it; false when it did not come up.
bool RunOnce(Contender& who)
{
    MapWatch watch;
    Program p;
    p.SetArguments(who.arguments);
    if (!who.isQuibbet)
        p.DropOutput();  // the peers' chatter
    if (!p.Start(who.executable))
        return false;
    const QHash<QString, qint64> mapped = watch.Wait(who.windows, p.Pid(), 15000);
    if (mapped.size() < who.windows.size()) {
        std::fprintf(stderr, "\n%s: not every window mapped within 15 s\n", qPrintable(who.name));
        return false;
    }
    for (const QString& window : who.windows)
        who.mapped[window].push_back(mapped.value(window) - p.StartedAt());
    if (who.isQuibbet) {
        if (!p.WaitForWindows(1000) || !p.WaitForStartupEnd(10000)) {
            std::fprintf(stderr, "\nthe end of start-up (the check mark) not seen within 10 s\n");
            return false;
        }
        who.end.push_back(NowMs() - p.StartedAt());
    }
    QTest::qWait(int(std::max<qint64>(0, p.StartedAt() + kSettledMs - NowMs())));
    who.rssKb.push_back(p.RssKb());
    who.pssKb.push_back(PssKb(p.Pid()));
    if (who.isQuibbet) {
        who.close.push_back(TimeClose(p));
    } else {
        p.Kill();
    }
    return true;
}

// The share of a core the contender takes while nobody uses it, from 5 s to
// 15 s after its exec.
std::optional<double> IdleCpu(const Contender& who)
{
    Program p;
    p.SetArguments(who.arguments);
    if (!who.isQuibbet)
        p.DropOutput();
    if (!p.Start(who.executable))
        return std::nullopt;
    QTest::qWait(kSettledMs);
    if (!p.Running())
        return std::nullopt;
    return p.CpuPercent(10000);
}

// GCompris plays music under its activities unless told not to, and music
// would be no idle.
void QuietGCompris()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        return;
    QDir().mkpath(config + "/gcompris");
    QFile settings(config + "/gcompris/gcompris-qt.conf");
    if (!settings.exists() && settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nenableBackgroundMusic=false\n");
}

QString Range(const std::vector<qint64>& v) { return QStringLiteral("%1-%2").arg(Min(v)).arg(Max(v)); }

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (Program::Executable().isEmpty()) {
        std::fprintf(stderr, "program_bench: run it through tests/e2e/run_e2e.sh\n");
        return 2;
    }

    const QStringList args = app.arguments();
    const auto option = [&](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const bool startupOnly = args.contains(QStringLiteral("--startup-only"));
    const int kRuns = option("--runs", QStringLiteral("9")).toInt();
    const int gapMs = option("--gap", QStringLiteral("1000")).toInt();
    const QString against = option("--against", QString());
    const bool peers = !args.contains(QStringLiteral("--no-peers"));

    std::vector<Contender> all;
    all.emplace_back(QStringLiteral("empty full-screen Qt window"),
                     QCoreApplication::applicationDirPath() + QStringLiteral("/empty_window"), QStringList(),
                     QStringList{QStringLiteral("Empty")});
    const QStringList forms{QStringLiteral("Form1"), QStringLiteral("Form2")};
    all.emplace_back(QStringLiteral("quibbet"), Program::Executable(), QStringList(), forms, true);
    if (!against.isEmpty())
        all.emplace_back(QStringLiteral("quibbet (") + against + QLatin1Char(')'), against, QStringList(), forms, true);
    if (peers) {
        QuietGCompris();
        // Debian puts them in /usr/games; bambam with -d plays the same sound for the same key.
        for (Contender peer : {Contender{QStringLiteral("Bambam"),
                                         QStringLiteral("/usr/games/bambam"),
                                         {QStringLiteral("-d")},
                                         {MapWatch::kFirstWindow}},
                               Contender{QStringLiteral("GCompris"),
                                         QStringLiteral("/usr/games/gcompris-qt"),
                                         {},
                                         {MapWatch::kFirstWindow}}}) {
            if (QFileInfo(peer.executable).isExecutable())
                all.push_back(peer);
            else
                std::printf("%s: not installed (%s)\n", qPrintable(peer.name), qPrintable(peer.executable));
        }
    }

    const QByteArray loadBefore = LoadAverage();
    std::printf("load average before: %s\n", loadBefore.constData());
    // The empty window and the builds of the program take turns at going
    // first, so that none always follows the same one; the peers come after
    // them, and the next run waits a while longer for what they leave behind
    // (GCompris's software OpenGL, their sound streams) to be gone.
    const size_t paired = all.size() - size_t(std::count_if(all.begin(), all.end(), [](const Contender& who) {
                              return who.windows.contains(MapWatch::kFirstWindow);
                          }));
    for (int run = 0; run < kRuns; ++run) {
        std::printf("run %d:", run);
        for (size_t k = 0; k < all.size(); ++k) {
            Contender& who = k < paired ? all[(k + size_t(run)) % paired] : all[k];
            QTest::qWait(k == 0 && run > 0 && paired < all.size() ? 3 * gapMs : gapMs);
            if (!RunOnce(who)) {
                std::fprintf(stderr, "\nrun %d: %s did not come up\n", run, qPrintable(who.name));
                return 1;
            }
            std::printf(" %s", qPrintable(who.name));
            for (const QString& window : who.windows)
                std::printf(" %s %lld ms", window == MapWatch::kFirstWindow ? "mapped" : qPrintable(window),
                            who.mapped[window].back());
            std::printf(" (%.1f MB);", who.rssKb.back() / 1024.0);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    for (Contender& who : all) {
        QTest::qWait(gapMs);
        who.idleCpu = IdleCpu(who);
    }
    const QByteArray loadAfter = LoadAverage();

    const Contender& empty = all.front();
    const std::vector<qint64>& emptyMapped = empty.mapped.at(QStringLiteral("Empty"));
    std::printf("\nStart-up, %d runs, every program started %d ms after the one before had ended (three times as "
                "long after the peers); load average %s before, %s after\n\n",
                kRuns, gapMs, loadBefore.constData(), loadAfter.constData());
    std::printf(
        "| program | window | exec to mapped, median (range) | after the empty window, run by run (median) "
        "| resident memory %d s after exec (PSS) | CPU while idle, 5-15 s after exec |\n|---|---|---|---|---|---|\n",
        kSettledMs / 1000);
    for (const Contender& who : all) {
        for (const auto& [window, times] : who.mapped) {
            std::vector<qint64> late;
            for (size_t i = 0; i < times.size() && i < emptyMapped.size(); ++i)
                late.push_back(times[i] - emptyMapped[i]);
            const bool first = window == who.mapped.begin()->first;
            const QString memory = first ? QStringLiteral("%1 MB (%2 MB)")
                                               .arg(Median(who.rssKb) / 1024.0, 0, 'f', 1)
                                               .arg(Median(who.pssKb) / 1024.0, 0, 'f', 1)
                                         : QString();
            const QString idle = first && who.idleCpu ? QStringLiteral("%1 %").arg(*who.idleCpu, 0, 'f', 2) : QString();
            std::printf("| %s | %s | %.0f ms (%s) | %s | %s | %s |\n", first ? qPrintable(who.name) : "",
                        window == MapWatch::kFirstWindow ? "first window" : qPrintable(window), Median(times),
                        qPrintable(Range(times)),
                        &who == &empty ? "" : qPrintable(QStringLiteral("%1 ms").arg(Median(late), 0, 'f', 0)),
                        qPrintable(memory), qPrintable(idle));
        }
    }
    std::printf("\nGoals: Form2 mapped within 25 ms of the empty window; resident memory under 45 MB; CPU while "
                "idle 0.00 %%.\n");
    for (const Contender& who : all)
        if (who.isQuibbet)
            std::printf("%s: exec to the end of start-up, the pause included, median %.0f ms; Close to the process "
                        "gone, idle, median %.0f ms\n",
                        qPrintable(who.name), Median(who.end), Median(who.close));
    if (startupOnly)
        return 0;

    Program p;
    if (!p.Start(Program::Executable()) || !p.WaitForWindows(5000) || !p.WaitForStartupEnd(10000))
        return 1;
    const double busyAfterStart = p.CpuPercent(10000);  // greeting, then rest
    const qint64 rssStart = p.RssKb();
    const double idle = p.CpuPercent(10000);

    Audio audio;
    audio.Start();
    QElapsedTimer pressing;
    pressing.start();
    int presses = 0;
    for (int batch = 0; batch < 10 && p.Running(); ++batch) {
        QStringList chain{"key", "--delay", "2"};
        for (int i = 0; i < 1000; ++i)
            chain << "space";
        Input::Chain(chain);
        presses += 1000;
    }
    const qint64 pressMs = pressing.elapsed();
    QTest::qWait(3000);
    const qint64 rssPresses = p.RssKb();
    const double idleAfterPresses = p.CpuPercent(10000);

    // Close while an answer is being spoken.
    Input::Keys({"space"});
    const qint64 t = NowMs();
    Input::Keys({"space"});
    audio.Heard(t, 1000);
    const qint64 closeSpeaking = TimeClose(p);
    audio.Stop();

    std::printf("\n| figure | measured | goal |\n|---|---|---|\n");
    std::printf("| resident memory 10 s after start-up / after %d presses | %.1f MB / %.1f MB (%+lld kB) | < 45 MB, "
                "+512 kB at most |\n",
                presses, rssStart / 1024.0, rssPresses / 1024.0, rssPresses - rssStart);
    std::printf("| CPU, first 10 s after start-up (greeting plays, then the device rests) | %.2f %% | |\n",
                busyAfterStart);
    std::printf("| CPU while idle after start-up, 10 s | %.2f %% (%.2f %% after the presses) | 0.00 %% |\n", idle,
                idleAfterPresses);
    std::printf("| Close to the process gone while speaking | %lld ms | < 1 s |\n", closeSpeaking);
    std::printf("| %d presses sent by xdotool in | %lld ms | |\n", presses, pressMs);
    return 0;
}
