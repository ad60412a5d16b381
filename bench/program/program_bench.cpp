// The real program measured from outside, as a family's machine runs it:
// exec to both windows mapped and to the end of start-up, resident memory
// after start-up and after 10,000 presses, CPU while idle, Close to exit.
// An empty full-screen Qt window (empty_window), started in turn with the
// program under the same load, is what the start-up is held against.
// Run inside tests/e2e/run_e2e.sh (make bench does), which provides the X
// server, window manager and sound server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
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

// Polls for both windows separately, so each gets its own time.
bool WatchStartup(Program& p, Startup& s)
{
    QDeadlineTimer deadline(10000);
    quint32 f1 = 0, f2 = 0;
    while (!deadline.hasExpired() && p.Running() && (!f1 || !f2)) {
        if (!f1 && (f1 = p.FindWindow("Form1", true)))
            s.form1 = NowMs() - p.StartedAt();
        if (!f2 && (f2 = p.FindWindow("Form2", true)))
            s.form2 = NowMs() - p.StartedAt();
        QTest::qWait(1);
    }
    if (!p.WaitForWindows(1000) || !p.WaitForStartupEnd(10000))
        return false;
    s.end = NowMs() - p.StartedAt();
    return true;
}

struct Baseline {
    qint64 mapped = -1, rssKb = -1;
};

bool WatchBaseline(Baseline& b)
{
    Program p;
    if (!p.Start(QCoreApplication::applicationDirPath() + QStringLiteral("/empty_window")))
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && p.Running() && b.mapped < 0) {
        if (p.FindWindow(QStringLiteral("Empty"), true))
            b.mapped = NowMs() - p.StartedAt();
        QTest::qWait(1);
    }
    QTest::qWait(2000);  // settled, as the program is when its memory is read
    b.rssKb = p.RssKb();
    return b.mapped >= 0;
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

    constexpr int kRuns = 9;
    std::vector<qint64> form1, form2, end, closeAfter, empty, emptyRss, form2Late, form1Ahead;
    for (int run = 0; run < kRuns; ++run) {
        Baseline b;
        if (!WatchBaseline(b)) {
            std::fprintf(stderr, "run %d: the empty window was not seen\n", run);
            return 1;
        }
        empty.push_back(b.mapped);
        emptyRss.push_back(b.rssKb);
        Program p;
        Startup s;
        if (!p.Start() || !WatchStartup(p, s)) {
            std::fprintf(stderr, "run %d: start-up not seen\n", run);
            return 1;
        }
        QTest::qWait(3000);  // the greeting over and the sound device at rest
        s.close = TimeClose(p);
        form1.push_back(s.form1);
        form2.push_back(s.form2);
        end.push_back(s.end);
        closeAfter.push_back(s.close);
        form2Late.push_back(s.form2 - b.mapped);
        form1Ahead.push_back(s.form2 - s.form1);
        std::printf(
            "run %d: empty window mapped %lld ms; Form1 mapped %lld ms, Form2 mapped %lld ms, start-up over %lld "
            "ms, Close to exit %lld ms\n",
            run, b.mapped, s.form1, s.form2, s.end, s.close);
    }

    Program p;
    Startup s;
    if (!p.Start() || !WatchStartup(p, s))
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
    std::printf("| exec to Form1 mapped / Form2 mapped (median of %d, max) | %.0f / %.0f ms (max %lld / %lld ms) | "
                "both < 250 ms |\n",
                kRuns, Median(form1), Median(form2), *std::max_element(form1.begin(), form1.end()),
                *std::max_element(form2.begin(), form2.end()));
    std::printf("| exec to an empty full-screen Qt window mapped (median, max) | %.0f ms (max %lld ms) | |\n",
                Median(empty), *std::max_element(empty.begin(), empty.end()));
    std::printf("| Form2 mapped after the empty window, each run against the one before it (median) | %+.0f ms | "
                "within 25 ms |\n",
                Median(form2Late));
    std::printf("| Form1 mapped before Form2 (median) | %.0f ms | |\n", Median(form1Ahead));
    std::printf("| exec to the end of start-up, the pause included (median, max) | %.0f ms (max %lld ms) | |\n",
                Median(end), *std::max_element(end.begin(), end.end()));
    std::printf("| resident memory after start-up / after %d presses | %.1f MB / %.1f MB (%+lld kB) | < 45 MB, +512 kB "
                "at most |\n",
                presses, rssStart / 1024.0, rssPresses / 1024.0, rssPresses - rssStart);
    std::printf("| resident memory of the empty window (median) | %.1f MB | |\n", Median(emptyRss) / 1024.0);
    std::printf("| CPU, first 10 s after start-up (greeting plays, then the device rests) | %.2f %% | |\n",
                busyAfterStart);
    std::printf("| CPU while idle after start-up, 10 s | %.2f %% (%.2f %% after the presses) | < 0.5 %% |\n", idle,
                idleAfterPresses);
    std::printf("| Close to the process gone, idle (median of %d) / while speaking | %.0f ms / %lld ms | < 1 s |\n",
                kRuns, Median(closeAfter), closeSpeaking);
    std::printf("| %d presses sent by xdotool in | %lld ms | |\n", presses, pressMs);
    return 0;
}
