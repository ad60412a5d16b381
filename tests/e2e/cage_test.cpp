// The login screen's Quibbet session: its Exec line run as a display manager
// runs it (run_cage.sh gives the user, the X server cage draws into, the
// sound server and the session bus), keys and clicks sent with XTest to that
// X server, the screen read from it, the voice heard at the user's sound
// server, and the program's end seen by the kernel's process events.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>

#include "harness.h"

using namespace e2e;

namespace {

// cage's outputs: two windows of the X server, side by side.
constexpr QSize kOutput(1024, 768);
// The main window's layout scale on such an output: it is fitted to its width.
const double kScale = std::min({1.0, 1024.0 / at::kForm2Size.width(), 768.0 / at::kForm2Size.height()});

QPoint Scaled(QPoint p) { return QPoint(int(std::lround(p.x() * kScale)), int(std::lround(p.y() * kScale))); }
QRect Scaled(QRect r) { return QRect(Scaled(r.topLeft()), Scaled(r.bottomRight())); }
// The main window centred on the first output.
QPoint Origin()
{
    const QSize form =
        QSize(int(std::lround(at::kForm2Size.width() * kScale)), int(std::lround(at::kForm2Size.height() * kScale)));
    return QPoint((kOutput.width() - form.width()) / 2, (kOutput.height() - form.height()) / 2);
}
QPoint OnScreen(QPoint client) { return Origin() + Scaled(client); }
QRect OnScreen(QRect client) { return Scaled(client).translated(Origin()); }
const QRect kSecondOutput(QPoint(kOutput.width(), 0), kOutput);
// Above the main window, where the parent's notice would be.
const QRect kTopStrip(0, 0, kOutput.width(), 50);

int LitPixels(const QImage& shot, QRect area)
{
    const QImage part = shot.copy(area);
    int lit = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QRgb c = part.pixel(x, y);
            lit += qRed(c) > 40 || qGreen(c) > 40 || qBlue(c) > 40;
        }
    return lit;
}

// What is wrong with the screen for the session: the panel whole on the
// first output, nothing else lit on it outside the main window, the second
// output black; empty when all is well.
QString ScreenFault(const QImage& shot)
{
    for (QPoint spot : at::PanelGreySpots()) {
        const QColor c = shot.pixelColor(OnScreen(spot));
        if (!Near(c, QColor(0xE0, 0xE0, 0xE0), 12))
            return QStringLiteral("panel spot %1,%2 is %3").arg(spot.x()).arg(spot.y()).arg(c.name());
    }
    if (!Near(shot.pixelColor(OnScreen(at::kClose.center())), Qt::red, 40))
        return QStringLiteral("no red Close");
    if (const int lit = LitPixels(shot, kTopStrip))
        return QStringLiteral("%1 lit pixels above the main window (a notice?)").arg(lit);
    if (const int lit = LitPixels(shot, kSecondOutput))
        return QStringLiteral("%1 lit pixels on the second output").arg(lit);
    return {};
}

QImage CardImage(const QImage& shot) { return shot.copy(OnScreen(at::kCardFace)); }

// The kernel's word on every process that ends, with its exit status: the
// program is cage's child, not the test's, so no wait can tell it.
class ExitWatch : public QObject {
public:
    bool Start()
    {
        fd_ = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
        if (fd_ < 0)
            return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = CN_IDX_PROC;
        address.nl_pid = std::uint32_t(getpid());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // A netlink header, the connector's header, then the listen request.
        alignas(nlmsghdr) char listen[NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_cn_mcast_op))] = {};
        auto* header = reinterpret_cast<nlmsghdr*>(listen);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
        header->nlmsg_type = NLMSG_DONE;
        header->nlmsg_pid = std::uint32_t(getpid());
        auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
        message->id = {CN_IDX_PROC, CN_VAL_PROC};
        message->len = sizeof(proc_cn_mcast_op);
        const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
        std::memcpy(message->data, &op, sizeof op);
        if (send(fd_, listen, header->nlmsg_len, 0) < 0)
            return false;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Read(); });
        return true;
    }
    ~ExitWatch() override
    {
        notifier_.reset();
        if (fd_ >= 0)
            close(fd_);
    }
    // The exit status (as waitpid has it) and when it was seen, once ended.
    std::optional<std::pair<int, qint64>> Ended(qint64 pid) const
    {
        const auto it = ended_.find(pid);
        return it == ended_.end() ? std::nullopt : std::optional(it->second);
    }
    bool WaitFor(qint64 pid, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!Ended(pid) && !deadline.hasExpired())
            QTest::qWait(5);
        return Ended(pid).has_value();
    }

private:
    void Read()
    {
        alignas(nlmsghdr) char buffer[4096];
        ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); got > 0 && NLMSG_OK(header, got);
             header = NLMSG_NEXT(header, got)) {
            const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(header));
            const auto* event = reinterpret_cast<const proc_event*>(message->data);
            if (event->what == proc_event::PROC_EVENT_EXIT
                && event->event_data.exit.process_pid == event->event_data.exit.process_tgid)
                ended_[event->event_data.exit.process_pid] = {int(event->event_data.exit.exit_code), NowMs()};
        }
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<qint64, std::pair<int, qint64>> ended_;
};

// The session as the display manager has it running: the Exec line through
// the shell, as the user, in a fresh environment of the user's session.
class Session {
public:
    // The session's Exec line, or another command run the same way.
    bool Start(const QString& command = qEnvironmentVariable("E2E_SESSION_EXEC"), const QStringList& extra = {})
    {
        QStringList environment{
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "HOME=" + qEnvironmentVariable("E2E_SESSION_HOME"),
            "USER=" + qEnvironmentVariable("E2E_SESSION_USER"),
            "LOGNAME=" + qEnvironmentVariable("E2E_SESSION_USER"),
            "SHELL=/bin/sh",
            "LANG=C.UTF-8",
            "XDG_RUNTIME_DIR=" + qEnvironmentVariable("E2E_SESSION_RUNTIME"),
            "XDG_SESSION_TYPE=wayland",
            "XDG_SESSION_CLASS=user",
            "XDG_SESSION_DESKTOP=quibbet",
            "DESKTOP_SESSION=quibbet",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + qEnvironmentVariable("E2E_SESSION_RUNTIME") + "/bus",
            // Only for the test: cage draws into the test's X server instead of the screen.
            "WLR_BACKENDS=x11",
            "WLR_RENDERER=pixman",
            "WLR_X11_OUTPUTS=2",
            "DISPLAY=" + qEnvironmentVariable("DISPLAY"),
        };
        environment << extra;
        QStringList args{"--reuid=" + qEnvironmentVariable("E2E_SESSION_USER"),
                         "--regid=" + qEnvironmentVariable("E2E_SESSION_GROUP"), "--clear-groups", "env", "-i"};
        args << environment << "/bin/sh"
             << "-c"
             << "exec " + command;
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        startedAt_ = NowMs();
        proc_.start(QStringLiteral("setpriv"), args);
        return proc_.waitForStarted(5000);
    }
    ~Session()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    qint64 Pid() const { return proc_.processId(); }
    qint64 StartedAt() const { return startedAt_; }
    bool Running() const { return proc_.state() != QProcess::NotRunning; }
    bool WaitForEnd(int ms)
    {
        if (!Running())
            return true;
        return proc_.waitForFinished(ms);
    }
    int ExitCode() const { return proc_.exitCode(); }
    // The program cage runs: the session's one child named quibbet.
    qint64 Program() const
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(Pid()));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid.trimmed())))
                    .symLinkTarget()
                    .endsWith(QLatin1String("/quibbet")))
                return pid.trimmed().toLongLong();
        }
        return 0;
    }
    // What the program said on standard error: every line but those of cage's
    // own log and of the XWayland server it starts, which drawing through X11
    // and a virtual screen make talkative.
    QString ProgramsErrors()
    {
        errors_ += proc_.readAllStandardError();
        static const QRegularExpression others(QStringLiteral(
            "^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[|Failed to initialize glamor|The XKEYBOARD keymap compiler|>|"
            "Errors from xkbcomp are not fatal)"));
        QStringList own;
        for (const QString& line : QString::fromLocal8Bit(errors_).split('\n'))
            if (!line.trimmed().isEmpty() && !others.match(line).hasMatch())
                own << line;
        return own.join('\n');
    }

private:
    QProcess proc_;
    qint64 startedAt_ = 0;
    QByteArray errors_;
};

// cage makes its two output windows at the same place; the second is moved
// beside the first, as a second monitor stands, once both are there.
bool OutputsSideBySide()
{
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QVector<quint32> outputs;
        static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+"));
        for (const QString& line : QString::fromLatin1(Run("xwininfo", {"-root", "-children"})).split('\n')) {
            const auto m = child.match(line);
            if (m.hasMatch() && m.captured(2).toInt() == kOutput.width() && m.captured(3).toInt() == kOutput.height())
                outputs << m.captured(1).toUInt(nullptr, 16);
        }
        if (outputs.size() == 2) {
            // The later one, the second output.
            const quint32 second = std::max(outputs[0], outputs[1]);
            Run("xdotool", {"windowmove", QString::number(second), QString::number(kOutput.width()), "0"});
            return true;
        }
        QTest::qWait(10);
    }
    return false;
}

}  // namespace

class CageTest : public QObject {
    Q_OBJECT

private:
    Audio audio_;
    ExitWatch exits_;
    std::unique_ptr<Session> session_;
    qint64 program_ = 0;
    QString programPath_;

    void Keep(const QString& name) { Screen::Shot("cage-" + name); }

    // The card changes within ms of an action.
    bool CardChanges(const std::function<void()>& act, int ms)
    {
        const QImage before = CardImage(Screen::Grab());
        act();
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (DifferentPixels(CardImage(Screen::Grab()), before) > 150)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Two presses: the first shows a card without a sound, the second says it.
    bool SpacebarPlays(QString* why)
    {
        if (!audio_.WaitForQuiet(500, 8000))
            return *why = QStringLiteral("never quiet"), false;
        const qint64 first = NowMs();
        if (!CardChanges([] { Input::Keys({"space"}); }, 1500))
            return *why = QStringLiteral("the first press showed no card"), false;
        double peak = 0;
        if (!audio_.QuietDuring(first, 600, &peak))
            return *why = QStringLiteral("the first press was heard (peak %1)").arg(peak), false;
        const qint64 second = NowMs();
        Input::Keys({"space"});
        if (!audio_.Heard(second, 1500))
            return *why = QStringLiteral("the second press was not heard within 1.5 s"), false;
        return true;
    }

    QString Describe()
    {
        QString errors = session_ ? session_->ProgramsErrors() : QString();
        QString state = !session_ ? QStringLiteral("no session")
                        : session_->Running()
                            ? QStringLiteral("the session runs")
                            : QStringLiteral("the session ended (status %1)").arg(session_->ExitCode());
        if (program_) {
            if (const auto ended = exits_.Ended(program_))
                state += QStringLiteral(", the program ended with status %1").arg(ended->first >> 8);
        }
        return state + (errors.isEmpty() ? QString() : "; the program said: " + errors);
    }

    bool StillPlaying(QString* why)
    {
        if (!session_->Running() || exits_.Ended(program_))
            return *why = Describe(), false;
        const QString fault = ScreenFault(Screen::Grab());
        if (!fault.isEmpty())
            return *why = fault, false;
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("E2E_SESSION_EXEC"), "run this under run_cage.sh");
        QVERIFY2(exits_.Start(), "the kernel's process events cannot be read (root is needed)");
        QVERIFY(audio_.Start(QStringLiteral("cap.monitor"), qEnvironmentVariable("PULSE_SERVER")));
        qInfo("the session's Exec line: %s", qPrintable(qEnvironmentVariable("E2E_SESSION_EXEC")));
    }

    // The session shows the program alone, full-screen, within 3 s: the
    // panel on the first output, the second black, no notice and nothing
    // said on standard error; the greeting is heard.
    void startsAlone()
    {
        session_ = std::make_unique<Session>();
        QVERIFY(session_->Start());
        QVERIFY2(OutputsSideBySide(), qPrintable("cage made no two outputs; " + Describe()));
        QString fault = QStringLiteral("not shown");
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && session_->Running()) {
            fault = ScreenFault(Screen::Grab());
            if (fault.isEmpty())
                break;
            QTest::qWait(20);
        }
        const qint64 shown = NowMs() - session_->StartedAt();
        if (!fault.isEmpty())
            Keep("not-shown");
        QVERIFY2(fault.isEmpty(), qPrintable("within 3 s of the session's start: " + fault + "; " + Describe()));
        qInfo("the session showed the program %lld ms after its Exec line ran", shown);
        program_ = session_->Program();
        QVERIFY2(program_ != 0, "cage runs no quibbet");
        programPath_ = QFileInfo(QStringLiteral("/proc/%1/exe").arg(program_)).symLinkTarget();
        QVERIFY2(audio_.Heard(session_->StartedAt(), 4000), "no greeting within 4 s of the session's start");
        QVERIFY(audio_.WaitForQuiet(700, 8000));
        // The notice would come 2 s after start where the keys are not held.
        QTest::qWait(int(std::max<qint64>(0, session_->StartedAt() + 2500 - NowMs())));
        fault = ScreenFault(Screen::Grab());
        if (!fault.isEmpty())
            Keep("start");
        QVERIFY2(fault.isEmpty(), qPrintable("2.5 s after start: " + fault));
        const QString errors = session_->ProgramsErrors();
        QVERIFY2(errors.isEmpty(), qPrintable("the program said on standard error: " + errors));
    }

    // The keys that take a child out of a desktop change nothing here, after
    // a stray click: the program stays, full-screen, and plays.
    void keysChangeNothing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Super") << "super";
        QTest::newRow("Alt+Tab") << "alt+Tab";
        QTest::newRow("Alt+F4") << "alt+F4";
        QTest::newRow("Ctrl+Alt+Backspace") << "ctrl+alt+BackSpace";
        QTest::newRow("Ctrl+Alt+F2") << "ctrl+alt+F2";
    }
    void keysChangeNothing()
    {
        QFETCH(QString, keys);
        QVERIFY2(session_ && program_, "no session running");
        // A stray click on the second output's black, as a toddler's hand lands.
        Input::Click(kSecondOutput.center());
        Input::Keys({keys});
        QTest::qWait(300);
        QString why;
        QVERIFY2(StillPlaying(&why), qPrintable(keys + ": " + why));
        QVERIFY2(SpacebarPlays(&why), qPrintable("after " + keys + ": " + why));
    }

    // Half a minute of a toddler's mash, every key and chord (Ctrl+Alt ones
    // too: nothing here is the console's) and clicks anywhere but Close.
    void mashChangesNothing()
    {
        QVERIFY2(session_ && program_, "no session running");
        const quint32 seed = qEnvironmentVariableIsSet("E2E_SEED") ? qEnvironmentVariable("E2E_SEED").toUInt()
                                                                   : QRandomGenerator::global()->generate();
        qInfo("mash seed %u (E2E_SEED=%u replays it)", seed, seed);
        QRandomGenerator rng(seed);
        QStringList plain{"space", "space", "space", "Return", "Escape", "Tab",   "BackSpace", "Delete", "Left",
                          "Right", "Up",    "Down",  "Home",   "End",    "Prior", "Next",      "Menu",   "super"};
        for (char c = 'a'; c <= 'z'; ++c)
            plain << QString(QChar(c));
        for (int f = 1; f <= 12; ++f)
            plain << QStringLiteral("F%1").arg(f);
        const QStringList mods{"alt", "ctrl", "shift", "super", "ctrl+alt", "ctrl+shift", "alt+shift", "super+shift"};
        const QRect close = OnScreen(at::kClose).adjusted(-15, -15, 15, 15);
        const QRect screen(QPoint(), QSize(2 * kOutput.width(), kOutput.height()));
        int keys = 0, clicks = 0;
        QElapsedTimer took;
        took.start();
        while (took.elapsed() < 30000 && session_->Running()) {
            QStringList chain{"key", "--delay", "1"};
            for (int i = 0; i < 150; ++i, ++keys)
                chain << (rng.bounded(4) == 0 ? mods[rng.bounded(int(mods.size()))] + '+' : QString())
                             + plain[rng.bounded(int(plain.size()))];
            for (int i = 0; i < 6; ++i, ++clicks) {
                QPoint at;
                do
                    at = QPoint(rng.bounded(screen.width()), rng.bounded(screen.height()));
                while (close.contains(at));
                chain << Input::ClickSteps(at);
            }
            Input::Chain(chain);
        }
        qInfo("%d keys and %d clicks in %lld ms", keys, clicks, took.elapsed());
        Input::Keys({"Escape"});
        QString why;
        QDeadlineTimer settle(3000);
        while (!StillPlaying(&why) && !settle.hasExpired() && session_->Running())
            QTest::qWait(50);
        if (!why.isEmpty())
            Keep("after-mash");
        QVERIFY2(StillPlaying(&why), qPrintable("after the mash: " + why));
        // The mash may have changed the settings, as a parent may: the timer
        // back off and the sound on, and the letters, which change from card
        // to card whatever the highest number became.
        Input::Click(OnScreen(at::kTimerCombo.center()));
        QTest::qWait(300);
        Input::Keys({"Home", "Return"});
        Input::Click(OnScreen(at::kSoundOn));
        Input::Click(OnScreen(at::kLetters.center()));
        Input::Click(kSecondOutput.center());
        QVERIFY2(SpacebarPlays(&why), qPrintable("after the mash: " + why));
    }

    // Close ends the program with status 0 and the session with it, within 1 s.
    void closeEndsTheSession()
    {
        QVERIFY2(session_ && program_, "no session running");
        const qint64 clicked = NowMs();
        Input::Click(OnScreen(at::kClose.center()));
        QVERIFY2(exits_.WaitFor(program_, 3000), qPrintable("the program still runs 3 s after Close; " + Describe()));
        QVERIFY2(session_->WaitForEnd(3000), "cage still runs 3 s after Close");
        const qint64 ended = NowMs();
        const auto program = *exits_.Ended(program_);
        qInfo("Close: the program ended %lld ms after the click, the session %lld ms after it",
              program.second - clicked, ended - clicked);
        QCOMPARE(program.first, 0);
        QVERIFY2(ended - clicked <= 1000,
                 qPrintable(QStringLiteral("the session ended %1 ms after Close").arg(ended - clicked)));
        session_.reset();
    }

    // The same start and end with both cores kept busy, as a family's
    // machine often has them (an update, a browser): shown within 3 s, gone
    // within 1 s of Close.
    void startsAndEndsOnABusyMachine()
    {
        Load busy(2);
        Session s;
        QVERIFY(s.Start());
        QVERIFY2(OutputsSideBySide(), "cage made no two outputs");
        QString fault = QStringLiteral("not shown");
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && s.Running()) {
            fault = ScreenFault(Screen::Grab());
            if (fault.isEmpty())
                break;
            QTest::qWait(20);
        }
        const qint64 shown = NowMs() - s.StartedAt();
        if (!fault.isEmpty())
            Keep("busy-not-shown");
        QVERIFY2(fault.isEmpty(), qPrintable("within 3 s of the session's start, the cores busy: " + fault));
        const qint64 program = s.Program();
        QVERIFY(program);
        QVERIFY(audio_.Heard(s.StartedAt(), 4000));
        QVERIFY(audio_.WaitForQuiet(700, 8000));
        const qint64 clicked = NowMs();
        Input::Click(OnScreen(at::kClose.center()));
        QVERIFY2(exits_.WaitFor(program, 3000), "the program still runs 3 s after Close");
        QVERIFY2(s.WaitForEnd(3000), "cage still runs 3 s after Close");
        const qint64 ended = NowMs() - clicked;
        qInfo("the cores busy: shown %lld ms after the Exec line ran; the session ended %lld ms after Close", shown,
              ended);
        QCOMPARE(exits_.Ended(program)->first, 0);
        QVERIFY2(ended <= 1000, qPrintable(QStringLiteral("the session ended %1 ms after Close").arg(ended)));
    }

    // A program that cannot start, or dies as it starts, ends the session at
    // once: the login screen comes back rather than a black screen.
    void failedStartEndsTheSession_data()
    {
        QTest::addColumn<bool>("unstartable");
        QTest::newRow("the program cannot be started") << true;
        QTest::newRow("the program dies as it starts") << false;
    }
    void failedStartEndsTheSession()
    {
        QFETCH(bool, unstartable);
        QVERIFY2(!programPath_.isEmpty(), "the program's path was not learnt from the first session");
        struct stat before {};
        QVERIFY(stat(QFile::encodeName(programPath_).constData(), &before) == 0);
        // Taken from everyone for this one start (the package's own file,
        // removed with it after the test), and put back whatever happens.
        std::shared_ptr<void> restore;
        if (unstartable) {
            QVERIFY(chmod(QFile::encodeName(programPath_).constData(), before.st_mode & ~mode_t(0111)) == 0);
            restore.reset(static_cast<void*>(nullptr), [this, mode = before.st_mode](void*) {
                chmod(QFile::encodeName(programPath_).constData(), mode);
            });
        }
        Session session;
        QVERIFY(session.Start());
        qint64 failed = session.StartedAt();
        if (!unstartable) {
            qint64 program = 0;
            QDeadlineTimer deadline(5000);
            while (!(program = session.Program()) && !deadline.hasExpired() && session.Running())
                QTest::qWait(2);
            QVERIFY2(program, "cage ran no quibbet");
            kill(pid_t(program), SIGKILL);
            QVERIFY(exits_.WaitFor(program, 3000));
            failed = exits_.Ended(program)->second;
        }
        QVERIFY2(session.WaitForEnd(3000), "the session still runs 3 s after the program failed");
        const qint64 took = NowMs() - failed;
        qInfo("the session ended %lld ms after the program %s (status %d)", took,
              unstartable ? "was found unstartable" : "died", session.ExitCode());
        QVERIFY2(took <= 1000, qPrintable(QStringLiteral("the session ended %1 ms after the failure").arg(took)));
        if (unstartable)
            QVERIFY(session.ExitCode() != 0);
    }

    // Not part of make test (E2E_MEASURE_STARTS=n runs it): n starts of the
    // session, each from its Exec line to the panel drawn and ended with
    // Close, against n starts of the program alone, as the same user on the
    // same X server with no window manager (its panel centred on the whole
    // X screen at full size).
    void startTimes()
    {
        const int starts = qEnvironmentVariableIntValue("E2E_MEASURE_STARTS");
        if (starts <= 0)
            QSKIP("E2E_MEASURE_STARTS=n measures n starts of each");
        QVERIFY2(!programPath_.isEmpty(), "run startsAlone first, which learns the program's path");
        const QSize screen(2 * kOutput.width(), kOutput.height());
        const QPoint aloneOrigin((screen.width() - at::kForm2Size.width()) / 2,
                                 (screen.height() - at::kForm2Size.height()) / 2);
        auto aloneShown = [&](const QImage& shot) {
            for (QPoint spot : at::PanelGreySpots())
                if (!Near(shot.pixelColor(aloneOrigin + spot), QColor(0xE0, 0xE0, 0xE0), 12))
                    return false;
            return Near(shot.pixelColor(aloneOrigin + at::kClose.center()), Qt::red, 40);
        };
        QStringList figures;
        for (bool alone : {false, true}) {
            QList<qint64> took;
            for (int run = 0; run < starts; ++run) {
                QTest::qWait(1000);
                Session s;
                QVERIFY(alone ? s.Start(programPath_, {"QT_QPA_PLATFORM=xcb"}) : s.Start());
                if (!alone)
                    QVERIFY(OutputsSideBySide());
                QDeadlineTimer deadline(10000);
                bool shown = false;
                while (!shown && !deadline.hasExpired() && s.Running()) {
                    const QImage shot = Screen::Grab();
                    shown = alone ? aloneShown(shot) : ScreenFault(shot).isEmpty();
                    if (!shown)
                        QTest::qWait(5);
                }
                QVERIFY2(shown, alone ? "the program alone never showed its panel" : "the session never showed");
                took << NowMs() - s.StartedAt();
                QVERIFY(audio_.WaitForQuiet(700, 8000));
                Input::Click(alone ? aloneOrigin + at::kClose.center() : OnScreen(at::kClose.center()));
                QVERIFY(s.WaitForEnd(5000));
            }
            std::sort(took.begin(), took.end());
            QStringList each;
            for (qint64 ms : took)
                each << QString::number(ms);
            figures << QStringLiteral("%1: median %2 ms (%3)")
                           .arg(alone ? "the program alone" : "the session")
                           .arg(took[took.size() / 2])
                           .arg(each.join(' '));
        }
        qInfo("start to panel drawn, %d starts each: %s", starts, qPrintable(figures.join("; ")));
    }

    void cleanupTestCase()
    {
        session_.reset();
        audio_.Stop();
    }
};

QTEST_MAIN(CageTest)
#include "cage_test.moc"
