// The real program measured from outside, as a family's machine runs it:
// exec to both windows mapped and to the end of start-up, resident memory
// after start-up and after 10,000 presses, CPU while idle, Close to exit.
// An empty full-screen Qt window (empty_window), started in turn with the
// program under the same load, is what the start-up is held against.
// Run inside tests/e2e/run_e2e.sh (make bench does), which provides the X
// server, window manager and sound server.
//
// program_bench [--startup-only] [--runs N] [--against OTHER]: OTHER, a second
// build of the program, is started in every run too, in turn with this one,
// so that two builds are compared under the same load.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QTest>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

struct Startup {
    qint64 form1 = -1, form2 = -1, end = -1, close = -1;
};

double Median(std::vector<qint64> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// When windows are mapped, from the X server's MapNotify events on a
// connection of its own, as a user sees them appear. Asking the server in a
// loop instead put the watcher's own requests between the program and the
// server during the very start-up it measured, and rounded to the loop.
class MapWatch {
public:
    MapWatch() : c_(xcb_connect(nullptr, nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Every new top-level window is announced here, and then watched itself:
        // a window manager maps it inside its frame, where the root hears nothing.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        netName_ = Atom("_NET_WM_NAME");
        xcb_flush(c_);
    }
    ~MapWatch() { xcb_disconnect(c_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Waits until a window of each title is mapped; the times are NowMs()'s, -1 for one not seen.
    QHash<QString, qint64> Wait(const QStringList& titles, int ms)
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
                        Seen(w, NowMs(), titles, seen);
                    free(a);
                } else if (type == XCB_MAP_NOTIFY) {
                    Seen(reinterpret_cast<xcb_map_notify_event_t*>(e)->window, now, titles, seen);
                }
                free(e);
            }
            if (xcb_connection_has_error(c_))
                break;
        }
        return seen;
    }

private:
    void Seen(xcb_window_t w, qint64 at, const QStringList& titles, QHash<QString, qint64>& seen)
    {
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
    QString Title(xcb_window_t w)
    {
        for (xcb_atom_t property : {netName_, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            const QString title = r ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                                        xcb_get_property_value_length(r))
                                    : QString();
            free(r);
            if (!title.isEmpty())
                return title;
        }
        return {};
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t netName_ = XCB_ATOM_NONE;
};

bool WatchStartup(Program& p, const QString& executable, Startup& s)
{
    MapWatch watch;
    if (!p.Start(executable))
        return false;
    const QHash<QString, qint64> mapped = watch.Wait({QStringLiteral("Form1"), QStringLiteral("Form2")}, 10000);
    if (mapped.size() < 2) {
        std::fprintf(stderr, "\nno map event for %s\n", mapped.contains(QStringLiteral("Form1")) ? "Form2" : "Form1");
        return false;
    }
    s.form1 = mapped.value(QStringLiteral("Form1")) - p.StartedAt();
    s.form2 = mapped.value(QStringLiteral("Form2")) - p.StartedAt();
    if (!p.WaitForWindows(1000) || !p.WaitForStartupEnd(10000)) {
        std::fprintf(stderr, "\nthe end of start-up (the check mark) not seen within 10 s\n");
        return false;
    }
    s.end = NowMs() - p.StartedAt();
    return true;
}

struct Baseline {
    qint64 mapped = -1, rssKb = -1;
};

bool WatchBaseline(Baseline& b)
{
    MapWatch watch;
    Program p;
    if (!p.Start(QCoreApplication::applicationDirPath() + QStringLiteral("/empty_window")))
        return false;
    const QHash<QString, qint64> mapped = watch.Wait({QStringLiteral("Empty")}, 10000);
    if (mapped.isEmpty())
        return false;
    b.mapped = mapped.value(QStringLiteral("Empty")) - p.StartedAt();
    QTest::qWait(2000);  // settled, as the program is when its memory is read
    b.rssKb = p.RssKb();
    return true;
}

qint64 TimeClose(Program& p)
{
    const qint64 t = NowMs();
    p.ClickClient(at::kClose.center());
    if (!p.WaitForExit(5000))
        return -1;
    return NowMs() - t;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (Program::Executable().isEmpty()) {
        std::fprintf(stderr, "program_bench: run it through tests/e2e/run_e2e.sh\n");
        return 2;
    }

    const QStringList args = app.arguments();
    const bool startupOnly = args.contains(QStringLiteral("--startup-only"));
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    const int kRuns = runsAt > 0 && runsAt + 1 < args.size() ? args[runsAt + 1].toInt() : 9;
    const qsizetype againstAt = args.indexOf(QStringLiteral("--against"));
    const QString against = againstAt > 0 && againstAt + 1 < args.size() ? args[againstAt + 1] : QString();

    struct Build {
        QString executable;
        std::vector<qint64> form1, form2, end, closeAfter, form2Late, form1Ahead;
    };
    std::vector<Build> builds{{Program::Executable(), {}, {}, {}, {}, {}, {}}};
    if (!against.isEmpty())
        builds.push_back({against, {}, {}, {}, {}, {}, {}});
    std::vector<qint64> empty, emptyRss, firstLate;
    for (int run = 0; run < kRuns; ++run) {
        Baseline b;
        if (!WatchBaseline(b)) {
            std::fprintf(stderr, "run %d: the empty window was not seen\n", run);
            return 1;
        }
        empty.push_back(b.mapped);
        emptyRss.push_back(b.rssKb);
        std::printf("run %d: empty window mapped %lld ms", run, b.mapped);
        // Two builds take turns at going first after the empty window, so that neither always has the warmer cache.
        for (size_t k = 0; k < builds.size(); ++k) {
            Build& build = builds[(k + size_t(run)) % builds.size()];
            Program p;
            Startup s;
            if (!WatchStartup(p, build.executable, s)) {
                std::fprintf(stderr, "\nrun %d: start-up of %s not seen\n", run, qPrintable(build.executable));
                return 1;
            }
            QTest::qWait(3000);  // the greeting over and the sound device at rest
            s.close = TimeClose(p);
            build.form1.push_back(s.form1);
            build.form2.push_back(s.form2);
            build.end.push_back(s.end);
            build.closeAfter.push_back(s.close);
            build.form2Late.push_back(s.form2 - b.mapped);
            build.form1Ahead.push_back(s.form2 - s.form1);
            std::printf(
                "; %s: Form1 mapped %lld ms, Form2 mapped %lld ms, start-up over %lld ms, Close to exit %lld ms",
                qPrintable(build.executable), s.form1, s.form2, s.end, s.close);
        }
        if (builds.size() > 1)
            firstLate.push_back(builds[0].form2.back() - builds[1].form2.back());
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\n| figure | measured | goal |\n|---|---|---|\n");
    std::printf("| exec to an empty full-screen Qt window mapped (median of %d, max) | %.0f ms (max %lld ms) | |\n",
                kRuns, Median(empty), *std::max_element(empty.begin(), empty.end()));
    for (const Build& build : builds) {
        const QByteArray bytes = build.executable.toLocal8Bit();
        const char* name = bytes.constData();
        std::printf("| %s: exec to Form1 mapped / Form2 mapped (median, max) | %.0f / %.0f ms (max %lld / %lld ms) | "
                    "both < 250 ms |\n",
                    name, Median(build.form1), Median(build.form2),
                    *std::max_element(build.form1.begin(), build.form1.end()),
                    *std::max_element(build.form2.begin(), build.form2.end()));
        std::printf("| %s: Form2 mapped after the empty window, each run against the one before it (median) | %+.0f ms "
                    "| within 25 ms |\n",
                    name, Median(build.form2Late));
        std::printf("| %s: Form1 mapped before Form2 (median) | %.0f ms | |\n", name, Median(build.form1Ahead));
        std::printf("| %s: exec to the end of start-up, the pause included (median, max) | %.0f ms (max %lld ms) | |\n",
                    name, Median(build.end), *std::max_element(build.end.begin(), build.end.end()));
        std::printf("| %s: Close to the process gone, idle (median) | %.0f ms | < 1 s |\n", name,
                    Median(build.closeAfter));
    }
    if (builds.size() > 1)
        std::printf("| Form2 mapped, %s against %s, run by run (median) | %+.0f ms | |\n",
                    qPrintable(builds[0].executable), qPrintable(builds[1].executable), Median(firstLate));
    std::printf("| resident memory of the empty window (median) | %.1f MB | |\n", Median(emptyRss) / 1024.0);
    if (startupOnly)
        return 0;

    Program p;
    Startup s;
    if (!WatchStartup(p, Program::Executable(), s))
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

    std::printf("| resident memory after start-up / after %d presses | %.1f MB / %.1f MB (%+lld kB) | < 45 MB, +512 kB "
                "at most |\n",
                presses, rssStart / 1024.0, rssPresses / 1024.0, rssPresses - rssStart);
    std::printf("| CPU, first 10 s after start-up (greeting plays, then the device rests) | %.2f %% | |\n",
                busyAfterStart);
    std::printf("| CPU while idle after start-up, 10 s | %.2f %% (%.2f %% after the presses) | < 0.5 %% |\n", idle,
                idleAfterPresses);
    std::printf("| Close to the process gone while speaking | %lld ms | < 1 s |\n", closeSpeaking);
    std::printf("| %d presses sent by xdotool in | %lld ms | |\n", presses, pressMs);
    return 0;
}
