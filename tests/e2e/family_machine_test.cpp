// The real program on the kind of machine a family has rather than a quiet
// test machine: cores kept busy by other programs, a screen that changes
// under it, a sound server that comes late, a second start, a command line
// and no display at all. Started through run_e2e.sh, on a 1920x1080 screen.

#include "harness.h"
#include "session.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <signal.h>
#include <xcb/xcb.h>
#ifdef E2E_HAVE_XTEST
#include <xcb/xtest.h>
#endif

using namespace e2e;

namespace {

// Busy processes on the 2-core test machine: a load of about 5, as with a
// browser, an update and a video call.
constexpr int kBusy = 4;

// True as soon as the card differs from the one shown; false once ms have
// passed with it the same.
bool CardChanges(const Program& p, const QImage& shown, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (DifferentPixels(ReadCard(p.View()).image, shown) > 200)
            return true;
        QTest::qWait(30);
    }
    return false;
}

// Dark pixels of the name box: its text.
int NameInk(const Program& p)
{
    const QImage box = p.View().Client(at::kName.adjusted(4, 4, -4, -4));
    int ink = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            ink += qGray(box.pixel(x, y)) < 100;
    return ink;
}

// The one output of Xvfb, switched between the sizes of a laptop's own
// screen and a docked one.
void SetScreen(QSize size)
{
    const QString mode = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    if (!Run("xrandr", {}).contains(" " + mode.toLatin1() + " ")) {
        // Any timings do for a virtual screen; only the size is used.
        Run("xrandr", {"--newmode", mode, "49", QString::number(size.width()), QString::number(size.width() + 48),
                       QString::number(size.width() + 144), QString::number(size.width() + 288),
                       QString::number(size.height()), QString::number(size.height() + 3),
                       QString::number(size.height() + 13), QString::number(size.height() + 24)});
        Run("xrandr", {"--addmode", "screen", mode});
    }
    Run("xrandr", {"--output", "screen", "--mode", mode, "--fb", mode});
}

// Form2 inside the screen, and the backdrop over all of it.
bool FitsScreen(const Program& p, QSize screen, QString* why)
{
    const auto form2 = p.Form2Info();
    const auto form1 = p.Form1Info();
    if (!form2 || !form1)
        return *why = QStringLiteral("a window is gone"), false;
    if (!QRect(QPoint(), screen).contains(form2->geometry))
        return *why = QStringLiteral("Form2 at %1,%2 %3x%4")
                          .arg(form2->geometry.x())
                          .arg(form2->geometry.y())
                          .arg(form2->geometry.width())
                          .arg(form2->geometry.height()),
               false;
    if (form1->geometry != QRect(QPoint(), screen))
        return *why = QStringLiteral("the backdrop at %1,%2 %3x%4")
                          .arg(form1->geometry.x())
                          .arg(form1->geometry.y())
                          .arg(form1->geometry.width())
                          .arg(form1->geometry.height()),
               false;
    return true;
}

bool FitsScreenSoon(const Program& p, QSize screen, int ms, QString* why)
{
    QDeadlineTimer deadline(ms);
    do {
        if (FitsScreen(p, screen, why))
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

// Close, where the main window is drawn at its present scale.
QPoint ScaledClose(const Program& p)
{
    const double scale = p.Form2Info()->geometry.width() / double(at::kForm2Size.width());
    return (QPointF(at::kClose.center()) * scale).toPoint();
}

// The X server stopped, as a starved one is on a machine whose cores are
// taken, and let go again when this ends, whatever the test did meanwhile.
// Nothing in the test may wait for the server until then.
class StoppedServer {
public:
    explicit StoppedServer(qint64 pid) : pid_(pid) { ::kill(pid_t(pid_), SIGSTOP); }
    ~StoppedServer() { ::kill(pid_t(pid_), SIGCONT); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

private:
    qint64 pid_;
};

// Spacebar presses written to the X server with no wait for it, on a
// connection of their own that learns everything it needs while the server
// still answers: written while the server is stopped, they wait in its
// socket and are handled in one go when it goes on, stamped with one time.
class QueuedKeys {
public:
    QueuedKeys() : c_(xcb_connect(nullptr, nullptr))
    {
#ifdef E2E_HAVE_XTEST
        if (xcb_connection_has_error(c_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
        if (!xtest || !xtest->present)
            return;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)), nullptr);
        if (!map)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < count && space_ == 0; ++i)
            if (syms[i * map->keysyms_per_keycode] == 0x20)  // XK_space
                space_ = uint8_t(setup->min_keycode + i);
        free(map);
#endif
    }
    ~QueuedKeys() { xcb_disconnect(c_); }
    QueuedKeys(const QueuedKeys&) = delete;
    QueuedKeys& operator=(const QueuedKeys&) = delete;

    bool Ready() const { return space_ != 0; }
    // Press and release, as many times as asked.
    void SpacePresses(int presses)
    {
#ifdef E2E_HAVE_XTEST
        for (int i = 0; i < presses; ++i) {
            xcb_test_fake_input(c_, XCB_KEY_PRESS, space_, XCB_CURRENT_TIME, root_, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, space_, XCB_CURRENT_TIME, root_, 0, 0, 0);
        }
        xcb_flush(c_);
#else
        Q_UNUSED(presses);
#endif
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    uint8_t space_ = 0;
};

// A sound server of its own, started when the test says so.
class LateSoundServer {
public:
    bool Start()
    {
        if (!dir_.isValid())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir_.path());
        environment.insert("HOME", dir_.path());
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                       "--log-target=stderr", "--load=module-native-protocol-unix socket=" + dir_.filePath("native"),
                       "--load=module-null-sink sink_name=late"});
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            int status = -1;
            Run("pactl", {"-s", Address(), "info"}, 2000, &status);
            if (status == 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    ~LateSoundServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(3000))
            server_.kill();
    }
    QString Address() const { return "unix:" + dir_.filePath("native"); }

private:
    QTemporaryDir dir_;
    QProcess server_;
};

}  // namespace

class FamilyMachine : public QObject {
    Q_OBJECT

    Audio audio_;

private slots:
    void initTestCase() { QVERIFY(audio_.Start()); }
    void cleanupTestCase() { audio_.Stop(); }

    void heldSpacebarIsOnePress_data();
    void heldSpacebarIsOnePress();
    void heldLetterRepeatsInTheName();
    void stalledServerCountsEveryPress_data();
    void stalledServerCountsEveryPress();
    void screenChanges();
    void lateSoundServer();
    void secondStart();
    void twoStartsAtOnce();
    void commandLine_data();
    void commandLine();
    void noDisplay_data();
    void noDisplay();
};

void FamilyMachine::heldSpacebarIsOnePress_data()
{
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("holds");
    QTest::addColumn<bool>("strayClick");
    QTest::newRow("quiet machine") << 0 << 3 << false;
    QTest::newRow("busy machine") << kBusy << 10 << false;
    // Each hold begun in the name box, where a toddler's click left the keyboard.
    QTest::newRow("after a click in the name box") << 0 << 2 << true;
}

// Held from a shown card, the spacebar is one press: the card's name is
// heard and the card stays. Two presses or more would show the next card.
void FamilyMachine::heldSpacebarIsOnePress()
{
    QFETCH(int, busy);
    QFETCH(int, holds);
    QFETCH(bool, strayClick);
    Program p;
    START_READY(p, audio_);
    QVERIFY(PressesPlay(p, 1));
    std::unique_ptr<Load> load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
    for (int hold = 1; hold <= holds; ++hold) {
        QVERIFY2(audio_.WaitForQuiet(300, 8000), qPrintable(QStringLiteral("hold %1: no quiet").arg(hold)));
        const QImage shown = SettledCard(p).image;
        if (strayClick)
            p.ClickClient(at::kName.center());
        const qint64 down = NowMs();
        Input::Chain({"keydown", "space", "sleep", "1.5", "keyup", "space"});
        QVERIFY2(audio_.Heard(down, 5000),
                 qPrintable(QStringLiteral("hold %1: the card's name was not heard").arg(hold)));
        if (CardChanges(p, shown, 1000)) {
            Screen::Shot(QStringLiteral("held-key-%1").arg(hold));
            QFAIL(qPrintable(QStringLiteral("hold %1 of %2 became more than one press").arg(hold).arg(holds)));
        }
        Press();  // shows the next card
        QVERIFY2(CardChanges(p, shown, 5000),
                 qPrintable(QStringLiteral("hold %1: the next press showed nothing").arg(hold)));
    }
    load.reset();
    QString why;
    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
}

void FamilyMachine::stalledServerCountsEveryPress_data()
{
    QTest::addColumn<bool>("strayClick");
    QTest::addColumn<int>("busy");
    QTest::newRow("quiet machine") << false << 0;
    QTest::newRow("a stray click on the backdrop first") << true << 0;
    QTest::newRow("busy machine") << false << kBusy;
}

// Two presses that reach a stalled X server together stay two presses, and
// the cycle keeps its step after them. Handled in one go, they carry one
// timestamp, as a held key's repeats did before the server stopped sending
// releases for those. Each pair, from a card whose name was said, shows the next
// card and says its name; one press lost would either leave the card or
// keep quiet, and put every later press a step out.
void FamilyMachine::stalledServerCountsEveryPress()
{
    QFETCH(bool, strayClick);
    QFETCH(int, busy);
    const qint64 server = qEnvironmentVariableIntValue("E2E_XSERVER_PID");
    if (server <= 0)
        QSKIP("needs the X server of run_e2e.sh (E2E_XSERVER_PID)");
    QueuedKeys keys;
    if (!keys.Ready())
        QSKIP("needs XTest and its headers (scripts/install-deps.sh test)");
    Program p;
    START_READY(p, audio_);
    std::unique_ptr<Load> load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
    constexpr int kStalls = 4;
    for (int stall = 1; stall <= kStalls; ++stall) {
        const QString which = QStringLiteral("stall %1 of %2: ").arg(stall).arg(kStalls);
        QVERIFY2(audio_.WaitForQuiet(300, 8000), qPrintable(which + "no quiet"));
        if (strayClick) {
            Input::Click(QPoint(8, Screen::Size().height() - 8));
            // Form2 back in front with the keyboard.
            QTRY_VERIFY_WITH_TIMEOUT(p.View().PanelInView(), 3000);
        }
        const QImage shown = SettledCard(p).image;
        const qint64 sent = NowMs();
        {
            StoppedServer stopped(server);
            keys.SpacePresses(2);
            QThread::msleep(150);
        }
        QVERIFY2(CardChanges(p, shown, 3000), qPrintable(which + "the card stayed: only an answer was counted"));
        QVERIFY2(audio_.Heard(sent, 3000), qPrintable(which + "no name heard: only a reveal was counted"));
    }
    load.reset();
    // The next press reveals a card, in silence.
    QVERIFY(audio_.WaitForQuiet(300, 8000));
    const QImage shown = SettledCard(p).image;
    const qint64 pressed = NowMs();
    Press();
    QVERIFY2(CardChanges(p, shown, 3000), "the press after the stalls showed no card");
    double peak = 0;
    QVERIFY2(
        audio_.QuietDuring(pressed, 1000, &peak),
        qPrintable(QStringLiteral("the press after the stalls spoke (peak %1): the cycle is a press out").arg(peak)));
    QString why;
    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
}

// Typing keeps its repeat: a letter held in the name box fills it.
void FamilyMachine::heldLetterRepeatsInTheName()
{
    Program p;
    START_READY(p, audio_);
    p.ClickClient(at::kName.center());
    QTRY_VERIFY_WITH_TIMEOUT(NameInk(p) == 0, 2000);
    Input::Keys({"x"});
    QTRY_VERIFY_WITH_TIMEOUT(NameInk(p) > 0, 2000);
    const int oneLetter = NameInk(p);
    Input::Chain({"keydown", "x", "sleep", "1.2", "keyup", "x"});
    QTRY_VERIFY2_WITH_TIMEOUT(NameInk(p) > 4 * oneLetter,
                              qPrintable(QStringLiteral("ink %1 against %2 for one x").arg(NameInk(p)).arg(oneLetter)),
                              2000);
    // A click on the margin hands the spacebar back to the deck.
    p.ClickClient(at::kMargin);
    QVERIFY(PressesPlay(p));
    QString why;
    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
}

// A projector or dock unplugged: the screen shrinks under the program, and
// Close and the card must stay on it.
void FamilyMachine::screenChanges()
{
    const QSize big(1920, 1080), small(1024, 600);
    if (Screen::Size() != big)
        QSKIP("needs a 1920x1080 screen (E2E_SCREENS=1920x1080)");
    struct Restore {
        QSize size;
        ~Restore() { SetScreen(size); }
    } restore{big};

    Program p;
    START_READY(p, audio_);
    QVERIFY(PressesPlay(p, 1));
    const QImage shown = SettledCard(p).image;
    QString why;

    SetScreen(small);
    QVERIFY2(FitsScreenSoon(p, small, 1000, &why), qPrintable("at 1024x600: " + why));
    QVERIFY2(Near(p.View().Client(ScaledClose(p)), Qt::red, 40), "Close is not drawn where it should be");

    SetScreen(big);
    QVERIFY2(FitsScreenSoon(p, big, 1000, &why), qPrintable("back at 1920x1080: " + why));
    QTRY_COMPARE_WITH_TIMEOUT(p.Form2Info()->geometry.size(), at::kForm2Size, 1000);
    const QRect form2 = p.Form2Info()->geometry;
    QVERIFY2(qAbs(form2.center().x() - 960) <= 1 && qAbs(form2.center().y() - 540) <= 1, "not centred again");
    QVERIFY2(DifferentPixels(SettledCard(p).image, shown) < 50, "the card shown before the change is gone");

    SetScreen(small);
    QVERIFY2(FitsScreenSoon(p, small, 1000, &why), qPrintable("at 1024x600 again: " + why));
    QVERIFY2(ClosesWithin(p, 1000, &why, ScaledClose(p)), qPrintable(why));
}

// Started before the sound server (a session's autostart), the program
// finds it once it is there.
void FamilyMachine::lateSoundServer()
{
    LateSoundServer server;
    Program p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", server.Address());
    p.SetEnvironment(environment);
    p.KeepOutput();
    QVERIFY(p.Start());
    QVERIFY(p.WaitForWindows(5000));
    QVERIFY(p.WaitForStartupEnd(5000));
    // Played with no sound server: silent, and on.
    QVERIFY(PressesPlay(p, 1));
    Press();
    VERIFY_RUNNING(p);

    QVERIFY(server.Start());
    Audio late;
    QVERIFY(late.Start("late.monitor", server.Address()));
    // The device is tried again no more than once a second, and only when
    // there is something to say.
    QTest::qWait(1100);
    QVERIFY(PressesPlay(p, 1));
    const qint64 spoken = NowMs();
    Press();
    QVERIFY2(late.Heard(spoken, 3000), "the first name after the sound server came was not heard");
    late.Stop();

    QString why;
    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
    const QByteArray errors = p.Errors();
    QVERIFY2(errors.isEmpty(), errors.left(500).constData());
}

// A second start hands the running copy's main window forward and ends.
void FamilyMachine::secondStart()
{
    Program p;
    START_READY(p, audio_);
    QVERIFY(PressesPlay(p, 1));
    const QImage shown = SettledCard(p).image;

    Program second;
    QVERIFY(second.Start());
    QVERIFY2(second.WaitForExit(1000), "the second copy did not end within 1 s");
    QCOMPARE(second.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(second.ExitCode(), 0);
    QCOMPARE(WindowsTitled("Form2").size(), 1);
    QCOMPARE(WindowsTitled("Form1").size(), 1);

    QVERIFY2(DifferentPixels(SettledCard(p).image, shown) < 50, "the running copy's card changed");
    QVERIFY(PressesPlay(p));
    QString why;
    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
}

// A double-click on the menu entry: two starts a moment apart, one copy.
void FamilyMachine::twoStartsAtOnce()
{
    Program first, second;
    QVERIFY(first.Start());
    QVERIFY(second.Start());
    QDeadlineTimer deadline(3000);
    while (first.Running() && second.Running() && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY2(first.Running() != second.Running(), "not exactly one copy left");
    Program& ended = first.Running() ? second : first;
    Program& running = first.Running() ? first : second;
    QCOMPARE(ended.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.ExitCode(), 0);
    QVERIFY(running.WaitForWindows(5000));
    QVERIFY(running.WaitForStartupEnd(5000));
    QCOMPARE(WindowsTitled("Form2").size(), 1);
    QString why;
    QVERIFY2(ClosesWithin(running, 1000, &why), qPrintable(why));
}

void FamilyMachine::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");  // the start of standard output
    QTest::addColumn<QString>("error");   // the whole of standard error
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: quibbet [--help | --version]\n"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: quibbet [--help | --version]\n"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "quibbet 2."
                               << "";
    QTest::newRow("unknown") << QStringList{"--fullscreen"} << 2 << ""
                             << "quibbet: unknown argument '--fullscreen'; see quibbet --help\n";
    QTest::newRow("a file") << QStringList{"cards.txt", "--help"} << 2 << ""
                            << "quibbet: unknown argument 'cards.txt'; see quibbet --help\n";
    QTest::newRow("a new line in it") << QStringList{"a\nb"} << 2 << ""
                                      << "quibbet: unknown argument 'a?b'; see quibbet --help\n";
}

// A parent who asked for help is told, not locked in: nothing is shown.
void FamilyMachine::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);
    Program p;
    p.SetArguments(arguments);
    p.KeepOutput();
    QVERIFY(p.Start());
    QVERIFY2(p.WaitForExit(2000), "still running");
    QCOMPARE(p.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(p.ExitCode(), status);
    const QString printed = QString::fromUtf8(p.Output());
    QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.startsWith(output), qPrintable(printed.left(200)));
    QCOMPARE(QString::fromUtf8(p.Errors()), error);
    QVERIFY(WindowsTitled("Form1", false).isEmpty());
    QVERIFY(WindowsTitled("Form2", false).isEmpty());
}

void FamilyMachine::noDisplay_data()
{
    QTest::addColumn<QString>("display");  // empty: not set
    QTest::addColumn<QString>("error");
    QTest::newRow("not set")
        << ""
        << "quibbet: no display to show on (DISPLAY is not set): start it from a desktop session\n";
    QTest::newRow("unreachable") << ":1999"
                                 << "quibbet: the display :1999 cannot be reached\n";
}

// Over ssh or from a console: one line that says why, and no abort.
void FamilyMachine::noDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, error);
    Program p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    if (display.isEmpty())
        environment.remove("DISPLAY");
    else
        environment.insert("DISPLAY", display);
    p.SetEnvironment(environment);
    p.KeepOutput();
    QVERIFY(p.Start());
    QVERIFY2(p.WaitForExit(5000), "still running");
    QCOMPARE(p.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(p.ExitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.Errors()), error);
    QVERIFY(p.Output().isEmpty());
}

QTEST_MAIN(FamilyMachine)
#include "family_machine_test.moc"
