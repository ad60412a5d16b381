// Start-up and memory on a Wayland desktop, as sway shows the windows: exec
// to the compositor mapping the program's window (its "new" window event on
// sway's IPC socket), and resident memory once start-up is over. In each run
// an empty full-screen Qt window, the program as a Wayland client and, where
// sway runs XWayland, the program through XWayland start in turn, so that
// the two window systems are compared under the same load.
//
// wayland_startup_bench [--runs N] EMPTY_WINDOW: inside a sway session
// (SWAYSOCK, WAYLAND_DISPLAY; DISPLAY for XWayland), QUIBBET_EXE the program.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// sway's IPC: "i3-ipc", a 32-bit length and type, then JSON.
class SwayEvents {
public:
    // Connects to the socket named by SWAYSOCK; when that fails fd_ stays -1 and Ok() reports it.
    // On success it subscribes to window events and reads the subscription's reply here, so the
    // first Read in WaitForNewWindow gets an event and not that reply.
    SwayEvents()
    {
        const QByteArray path = qgetenv("SWAYSOCK");
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The length limit leaves the last byte of sun_path at the zero that address{} gave it, so
        // the path stays terminated.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        Send(2, R"(["window"])");  // SUBSCRIBE
        QByteArray reply;
        Read(reply, 2000);
    }
    ~SwayEvents()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    // Milliseconds on `clock` when a window of process `pid` was mapped; -1
    // when none was within the time.
    qint64 WaitForNewWindow(qint64 pid, const QElapsedTimer& clock, int ms)
    {
        // The clock is the caller's, started before the exec, so ms is a budget counted from the
        // launch and not from this call. Events for other processes' windows, or other changes,
        // are read and skipped. A read that times out or fails ends the wait with -1.
        while (clock.elapsed() < ms) {
            QByteArray payload;
            // Each read gets only the time still left in the budget.
            if (!Read(payload, int(ms - clock.elapsed())))
                return -1;
            const QJsonObject event = QJsonDocument::fromJson(payload).object();
            // Only a "new" change whose container pid is the launched process counts. Because the
            // clock started just before QProcess::start, the value returned spans from the exec to
            // the window being mapped.
            if (event.value(QStringLiteral("change")).toString() == QLatin1String("new")
                && event.value(QStringLiteral("container")).toObject().value(QStringLiteral("pid")).toInteger() == pid)
                return clock.elapsed();
        }
        return -1;
    }

private:
    // The header is the six magic bytes, then the payload length, then the message type, each four
    // bytes in host byte order, 14 bytes in all. The write's result is discarded.
    void Send(std::uint32_t type, const QByteArray& payload)
    {
        QByteArray message("i3-ipc");
        const std::uint32_t size = std::uint32_t(payload.size());
        message.append(reinterpret_cast<const char*>(&size), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message.append(payload);
        (void)!::write(fd_, message.constData(), size_t(message.size()));
    }
    // A read may return fewer bytes than asked, so it loops. Each poll waits only for what is left
    // of ms, counted from this call. It gives false on a timeout, an error, or the end of the
    // stream (read returning 0).
    bool ReadExactly(char* into, size_t size, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (size > 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, std::max(0, int(ms - clock.elapsed()))) <= 0)
                return false;
            const ssize_t got = ::read(fd_, into, size);
            if (got <= 0)
                return false;
            into += got;
            size -= size_t(got);
        }
        return true;
    }
    // The length sits at offset 6, right after the magic; the type at offset 10 is not read. The
    // header must come within ms, and the payload then gets its own 2000 ms.
    bool Read(QByteArray& payload, int ms)
    {
        char header[14];
        if (!ReadExactly(header, sizeof header, ms))
            return false;
        std::uint32_t size;
        std::memcpy(&size, header + 6, 4);
        payload.resize(qsizetype(size));
        return ReadExactly(payload.data(), size, 2000);
    }

    int fd_ = -1;
};

// For example, "VmRSS:    51234 kB" becomes "51234 kB" after the prefix is cut and trimmed, and
// 51234 after the split. It returns -1 when the process is gone or the line is absent.
qint64 RssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// An even count averages the two middle values: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5. An
// empty vector gives -1.
double Median(std::vector<qint64> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? double(v[v.size() / 2]) : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// One row of the final table; mapped and rss each get one value per run.
struct Kind {
    const char* name;
    QString executable;
    QByteArray platform;  // empty: the program's own choice
    std::vector<qint64> mapped, rss;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    // Index 0 is the program's own path, so only a later "--runs" with a value after it counts.
    // Otherwise 9 runs are made.
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? args[runsAt + 1].toInt() : 9;
    const QString quibbet = qEnvironmentVariable("QUIBBET_EXE");
    // EMPTY_WINDOW is taken as the last argument, so it must come after --runs N.
    if (quibbet.isEmpty() || args.size() < 2 || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        std::fprintf(stderr, "usage: QUIBBET_EXE=... SWAYSOCK=... wayland_startup_bench [--runs N] EMPTY_WINDOW\n");
        return 2;
    }
    // The empty window comes first: kinds[0] is the baseline that the "against the empty window"
    // column subtracts.
    std::vector<Kind> kinds{{"empty full-screen Qt window, Wayland", args.last(), "wayland", {}, {}},
                            {"quibbet, Wayland client", quibbet, {}, {}, {}}};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        kinds.push_back({"quibbet through XWayland", quibbet, "xcb", {}, {}});

    for (int run = 0; run < runs; ++run) {
        std::printf("run %d:", run);
        for (Kind& kind : kinds) {
            // A new connection for each launch, so no event left over from the previous process's
            // windows is waiting to be read.
            SwayEvents events;
            if (!events.Ok()) {
                std::fprintf(stderr, "\nsway's IPC socket cannot be reached\n");
                return 1;
            }
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // An empty platform removes any inherited QT_QPA_PLATFORM, so the program picks its
            // platform itself.
            if (kind.platform.isEmpty())
                environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            else
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(kind.platform));
            process.setProcessEnvironment(environment);
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer clock;
            clock.start();
            process.start(kind.executable, {});
            if (!process.waitForStarted(5000)) {
                std::fprintf(stderr, "\n%s did not start\n", qPrintable(kind.executable));
                return 1;
            }
            const qint64 mapped = events.WaitForNewWindow(process.processId(), clock, 10000);
            if (mapped < 0) {
                std::fprintf(stderr, "\n%s: no window mapped within 10 s\n", kind.name);
                return 1;
            }
            QThread::msleep(3000);  // start-up over, the greeting spoken
            const qint64 rss = RssKb(process.processId());
            // The process gets 5 s to quit on terminate before it is killed; the last wait then
            // collects it.
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
            kind.mapped.push_back(mapped);
            kind.rss.push_back(rss);
            std::printf(" %s %lld ms %.1f MB;", kind.name, mapped, rss / 1024.0);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("\n| on sway (median of %d) | exec to the window mapped | against the empty window | resident memory "
                "after start-up |\n|---|---|---|---|\n",
                runs);
    // Each row's median mapping time minus the empty window's median; %+ prints the sign, and the
    // empty window's own row shows +0.
    for (const Kind& kind : kinds)
        std::printf("| %s | %.0f ms | %+.0f ms | %.1f MB |\n", kind.name, Median(kind.mapped),
                    Median(kind.mapped) - Median(kinds[0].mapped), Median(kind.rss) / 1024.0);
    return 0;
}
