// The real program on a real X server, window manager and sound server, driven
// with real key and mouse events and judged by the screen's pixels and by what
// reaches the speaker. Started through run_e2e.sh, which sets all of that up.

#include "harness.h"
#include "session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include <signal.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

using namespace e2e;

namespace {

// The highest number's and the timer's drop-down boxes, in Form2's client pixels.
constexpr QPoint kMaxNumberBox{787, 324};
constexpr QPoint kTimerBox{786, 260};
// The notice across the top, which does nothing when clicked.
constexpr QPoint kNotice{400, 28};

// Busy processes on the 2-core test machine: a load of about 5, as with a
// browser, an update and a video call.
constexpr int kBusy = 4;

// Another program's window that asks to stay above everything, painted so
// that it hides whatever it covers.
class Intruder : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::magenta); }
};

// Where on the screen an intruder still shows; none is an empty list.
QVector<QPoint> IntruderShows(const QImage& shot)
{
    QVector<QPoint> shows;
    for (int y = 2; y < shot.height(); y += 12)
        for (int x = 2; x < shot.width(); x += 12)
            if (Near(QColor(shot.pixel(x, y)), Qt::magenta, 30))
                shows << QPoint(x, y);
    return shows;
}

int CurrentDesktop()
{
    const QByteArray out = Run("xprop", {"-root", "_NET_CURRENT_DESKTOP"});
    return out.contains('=') ? out.mid(out.indexOf('=') + 1).trimmed().toInt() : -1;
}

// A window manager's chord that does something visible: the next desktop
// (the next workspace under i3, whose test configuration binds Super+2).
QString DesktopChord()
{
    const QString wm = qEnvironmentVariable("E2E_WM", "openbox");
    if (wm == "i3")
        return QStringLiteral("super+2");
    if (wm == "kwin_x11")
        return QStringLiteral("super+ctrl+Right");
    return QStringLiteral("ctrl+alt+Right");
}

bool PanelInViewSoon(Program& p, int ms, QString* why)
{
    QDeadlineTimer deadline(ms);
    do {
        if (p.View().PanelInView(why))
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

bool Form2AboveForm1(const Program& p)
{
    QVector<quint32> order = ClientStacking();
    qsizetype i1 = order.indexOf(p.Form1()), i2 = order.indexOf(p.Form2());
    // The window manager lists its frames; a client missing from the list is
    // judged by the pixels alone.
    return i1 < 0 || i2 < 0 || i2 > i1;
}

// The ink box of "1": narrow and centred on the card near panel x 513.
bool LooksLikeOne(const CardInk& ink)
{
    return ink.inkPixels > 300 && ink.inkBox.width() < 75
           && std::abs(ink.inkBox.center().x() - at::Panel(QPoint(513, 0)).x()) < 25;
}

QString InkText(const CardInk& ink)
{
    return QStringLiteral("ink %1 px in (%2,%3 %4x%5), red %6 px")
        .arg(ink.inkPixels)
        .arg(ink.inkBox.x())
        .arg(ink.inkBox.y())
        .arg(ink.inkBox.width())
        .arg(ink.inkBox.height())
        .arg(ink.redPixels);
}

// The screen with the card face blanked: what must stay the same when keys
// reach the program and not the window manager.
QImage OutsideCard(const Program& p)
{
    QImage shot = Screen::Grab();
    QPainter(&shot).fillRect(QRect(p.ToScreen(at::kCard.topLeft()), at::kCard.size()), Qt::magenta);
    return shot;
}

// States the main window must not keep: each would let the backdrop or the
// desktop show in its place.
QStringList WrongStates(const QStringList& state)
{
    QStringList wrong;
    for (const char* s : {"BELOW", "HIDDEN", "SHADED", "STICKY", "FULLSCREEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"})
        if (state.contains(QStringLiteral("_NET_WM_STATE_") + s))
            wrong << s;
    if (!state.contains("_NET_WM_STATE_ABOVE"))
        wrong << "not ABOVE";
    return wrong;
}

#define VERIFY_CLOSES(p)                                                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QVERIFY2(ClosesWithin((p), 1000, &why_), qPrintable(why_));                                                    \
    } while (0)

// After whatever came before: the panel in view and the spacebar playing.
bool PlaysAfter(Program& p, QString* why)
{
    if (!StaysRunning(p, 300))
        return *why = Describe(p), false;
    if (!PanelInViewSoon(p, 2000, why))
        return false;
    p.ClickClient(at::kMargin);
    if (!PressesPlay(p))
        return *why = QStringLiteral("spacebar did not play afterwards"), false;
    return true;
}

#define VERIFY_PLAYS(p)                                                                                                \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QVERIFY2(PlaysAfter((p), &why_), qPrintable(why_));                                                            \
    } while (0)

// The desktop's screen saver as the program finds it on the session bus: it
// hands out cookies and keeps which client holds each, as GNOME's and KDE's do.
class StandInScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QMap<uint, QString> held;  // cookie -> the caller's name on the bus
    QStringList calls;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        held[++last_] = message().service();
        calls << QStringLiteral("Inhibit(%1, %2)").arg(application, reason);
        return last_;
    }
    void UnInhibit(uint cookie)
    {
        calls << QStringLiteral("UnInhibit(%1)").arg(cookie);
        held.remove(cookie);
    }

private:
    uint last_ = 0;
};

// The X server's own screen saver has come on.
bool SaverOn()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, screen->root), nullptr);
    const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
    std::free(info);
    xcb_disconnect(c);
    return on;
}

// Waits until the screen in area (root pixels) is no longer what it was: a
// pop-up shown over it.
bool ChangesSoon(QRect area, const QImage& before, int ms)
{
    QDeadlineTimer deadline(ms);
    do {
        if (DifferentPixels(Screen::Grab(area), before) > 50)
            return true;
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

// A click that opens a pop-up (button 1 on a drop-down box, 3 on the name
// box) and the pop-up drawn; the area watched lies under where it opens.
bool OpensPopup(const Program& p, QPoint client, int button, QRect watchedClient)
{
    const QRect area(p.ToScreen(watchedClient.topLeft()), watchedClient.size());
    const QImage before = Screen::Grab(area);
    const QPoint at = p.ToScreen(client);
    Input::Chain({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
    return ChangesSoon(area, before, 2000);
}

// The spacebar alone, twice: one press changes the card and the other is
// heard, in whichever order the steps before left the deck.
QString SpacebarPlaysAndIsHeard(const Program& p, Audio& audio)
{
    bool changed = false, heard = false;
    for (int press = 0; press < 2; ++press) {
        const QImage before = ReadCard(p.View()).image;
        const qint64 t = NowMs();
        Press();
        QDeadlineTimer deadline(2500);
        bool stepped = false;
        while (!stepped && !deadline.hasExpired()) {
            QTest::qWait(20);
            if (!changed && DifferentPixels(ReadCard(p.View()).image, before) > 200)
                stepped = changed = true;
            else if (!heard && audio.FirstLoud(t) >= 0)
                stepped = heard = true;
        }
        if (!stepped)
            return QStringLiteral("press %1 of the spacebar neither changed the card nor was heard").arg(press + 1);
    }
    return QString();
}

}  // namespace

class EndToEnd : public QObject {
    Q_OBJECT

    Audio audio_;

    // The rows of a check that leave the program playing share one start (the
    // windows and the greeting, about 2.5 s a row, on every desktop): each
    // row after the first meets the program as the one before left it, as a
    // child would. A row that failed, and every other check, starts afresh.
    std::unique_ptr<Program> shared_;
    QByteArray sharedBy_;
    bool sharedFit_ = false;
    Program* SharedProgram(QString* why);
    void RowPassed() { sharedFit_ = true; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void windowsAndGreeting();
    void numbersDeck();
    void deckButtons_data();
    void deckButtons();
    void soundOff();
    void backdropClicks();
    void windowManagerKeys_data();
    void windowManagerKeys();
    void closeRequestsIgnored_data();
    void closeRequestsIgnored();
    void outsideState_data();
    void outsideState();
    void closeAfterStartup();
    void closeInPause();
    void closeDuringSpeech();
    void mash();
    void badName_data();
    void badName();
    void rapidSoundClicks();
    void pressesInPause();
    void lockHolds();
    void screenSaverHeldWhileAdvancing();
    void strayClicks();
    void othersStayBelow();
    void popUpsKeepHold();
};

void EndToEnd::initTestCase()
{
    QVERIFY2(QFileInfo(Program::Executable()).isExecutable(), "set QUIBBET_EXE (run_e2e.sh does)");
    qInfo("program under test: %s", qPrintable(Program::Executable()));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(Screen::Size(), QSize(1280, 1024));
    // Families run these window managers with their compositors on.
    const QString wm = qEnvironmentVariable("E2E_WM");
    if (wm == "xfwm4" || wm == "mutter" || wm == "kwin_x11")
        QVERIFY2(Compositing(), qPrintable(wm + " runs without its compositor"));
    qInfo("compositing manager: %s", Compositing() ? "yes" : "no");
    QVERIFY(audio_.Start());
}

void EndToEnd::cleanupTestCase()
{
    shared_.reset();
    audio_.Stop();
}

// Before every row: a program shared by another check's rows is ended first,
// so that no check meets a second copy.
void EndToEnd::init()
{
    if (shared_ && sharedBy_ != QTest::currentTestFunction())
        shared_.reset();
}

Program* EndToEnd::SharedProgram(QString* why)
{
    const bool reuse = shared_ && sharedFit_ && shared_->Running();
    sharedFit_ = false;
    sharedBy_ = QTest::currentTestFunction();
    if (reuse) {
        if (!audio_.WaitForQuiet(300, 5000))
            return *why = QStringLiteral("the row before left the program speaking"), nullptr;
        return shared_.get();
    }
    shared_ = std::make_unique<Program>();
    return StartReady(*shared_, audio_, why) ? shared_.get() : nullptr;
}

#define START_SHARED(p)                                                                                                \
    QString startWhy_;                                                                                                 \
    Program* started_ = SharedProgram(&startWhy_);                                                                     \
    QVERIFY2(started_, qPrintable(startWhy_));                                                                         \
    Program& p = *started_

void EndToEnd::windowsAndGreeting()
{
    Program p;
    QVERIFY(p.Start());
    QVERIFY2(p.WaitForWindows(5000), qPrintable(Describe(p)));
    QVERIFY2(audio_.Heard(p.StartedAt(), 1000), "no greeting within 1 s of start");
    QVERIFY2(p.WaitForStartupEnd(5000), "no check mark beside Numbers");
    Screen::Shot("startup");

    auto f1 = p.Form1Info(), f2 = p.Form2Info();
    QVERIFY(f1 && f2);
    QVERIFY(f1->viewable && f2->viewable);
    QCOMPARE(f1->geometry, QRect(QPoint(0, 0), Screen::Size()));
    QCOMPARE(f2->geometry.size(), at::kForm2Size);
    const QPoint centre = QRect(QPoint(0, 0), Screen::Size()).center();
    QVERIFY2((f2->geometry.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("Form2 at %1,%2").arg(f2->geometry.x()).arg(f2->geometry.y())));
    QVERIFY2(NetWmState(p.Form2()).contains("_NET_WM_STATE_ABOVE"), qPrintable(NetWmState(p.Form2()).join(' ')));
    QVERIFY(Form2AboveForm1(p));

    // Backdrop: black everywhere outside Form2, right to the screen's edges.
    const QImage shot = Screen::Grab();
    const QRect screen = shot.rect();
    const QRect form2 = f2->geometry;
    int checked = 0;
    for (int y = 0; y < screen.height(); y += 31)
        for (int x = 0; x < screen.width(); x += 31) {
            for (QPoint pt : {QPoint(x, y), QPoint(screen.right() - x, screen.bottom() - y)}) {
                if (form2.adjusted(-1, -1, 1, 1).contains(pt))
                    continue;
                QVERIFY2(Near(QColor(shot.pixel(pt)), Qt::black, 4),
                         qPrintable(QStringLiteral("backdrop (%1,%2) is %3")
                                        .arg(pt.x())
                                        .arg(pt.y())
                                        .arg(QColor(shot.pixel(pt)).name())));
                ++checked;
            }
        }
    for (QPoint corner : {screen.topLeft(), screen.topRight(), screen.bottomLeft(), screen.bottomRight()})
        QVERIFY(Near(QColor(shot.pixel(corner)), Qt::black, 4));
    QVERIFY(checked > 500);

    // Form2 is on top: its own pixels show where it should be.
    Form2View view(shot, form2.topLeft());
    QString why;
    QVERIFY2(view.PanelInView(&why), qPrintable(why));
    QVERIFY(Near(view.Client(at::kClose.center() + QPoint(0, 14)), QColor(0xFF, 0, 0), 12)
            || Near(view.Client(at::kClose.topLeft() + QPoint(6, 6)), QColor(0xFF, 0, 0), 12));
    QVERIFY(Near(view.Client(at::kMargin), Qt::black, 4));
    QVERIFY(Near(view.Client(at::kNumbers.topLeft() + QPoint(8, 8)), QColor(0x00, 0x80, 0x00), 12));
    QVERIFY(Near(view.Client(at::kLetters.topLeft() + QPoint(8, 8)), QColor(0xC0, 0xFF, 0xFF), 12));
    QVERIFY(Near(view.Client(at::kColors.topLeft() + QPoint(8, 8)), QColor(0x80, 0x00, 0x80), 12));
    QVERIFY(Near(view.Client(at::kShapes.topLeft() + QPoint(8, 8)), QColor(0xFF, 0xFF, 0xC0), 12));
    QVERIFY(Near(view.Client(at::kCard.topLeft() + QPoint(20, 20)), Qt::white, 8));
    QVERIFY(RedTickPixels(view, at::kMarkNumbers) > 40);
    for (QRect other : {at::kMarkLetters, at::kMarkColors, at::kMarkShapes})
        QCOMPARE(RedTickPixels(view, other), 0);
    // The start card "1 2 3" spans most of the card's width.
    CardInk start = ReadCard(view);
    QVERIFY2(start.inkBox.width() > 150, qPrintable(InkText(start)));
}

void EndToEnd::numbersDeck()
{
    Program p;
    START_READY(p, audio_);

    qint64 t = NowMs();
    Press();
    QTRY_VERIFY2_WITH_TIMEOUT(LooksLikeOne(ReadCard(p.View())), qPrintable(InkText(ReadCard(p.View()))), 1500);
    Screen::Shot("numbers-1");
    double peak = 0;
    QVERIFY2(audio_.QuietDuring(t, 900, &peak), qPrintable(QStringLiteral("first press was heard, RMS %1").arg(peak)));
    const QImage one = ReadCard(p.View()).image;

    t = NowMs();
    Press();
    QVERIFY2(audio_.Heard(t, 1000), "second press was not heard");
    QVERIFY(audio_.WaitForQuiet(300, 5000));
    QCOMPARE(DifferentPixels(ReadCard(p.View()).image, one), 0);

    Press();
    QTRY_VERIFY_WITH_TIMEOUT(DifferentPixels(ReadCard(p.View()).image, one) > 200, 1500);
    CardInk two = ReadCard(p.View());
    QVERIFY2(two.inkPixels > 300, qPrintable(InkText(two)));
    VERIFY_RUNNING(p);
}

void EndToEnd::deckButtons_data()
{
    QTest::addColumn<QRect>("button");
    QTest::addColumn<QRect>("mark");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("strayClick");
    QTest::newRow("letters") << at::kLetters << at::kMarkLetters << "A" << false;
    QTest::newRow("colors") << at::kColors << at::kMarkColors << "red" << false;
    QTest::newRow("shapes") << at::kShapes << at::kMarkShapes << "picture" << false;
    // A toddler's click in the name box between the button and the spacebar.
    QTest::newRow("colors, then a click in the name box") << at::kColors << at::kMarkColors << "red" << true;
}

void EndToEnd::deckButtons()
{
    QFETCH(QRect, button);
    QFETCH(QRect, mark);
    QFETCH(QString, card);
    QFETCH(bool, strayClick);

    Program p;
    START_READY(p, audio_);
    Press();
    QTRY_VERIFY_WITH_TIMEOUT(LooksLikeOne(ReadCard(p.View())), 1500);
    const CardInk one = ReadCard(p.View());
    QVERIFY(audio_.WaitForQuiet(300, 5000));

    qint64 t = NowMs();
    p.ClickClient(button.center());
    QVERIFY2(audio_.Heard(t, 1000), "the deck button was not heard");
    QTRY_VERIFY_WITH_TIMEOUT(RedTickPixels(p.View(), mark) > 40, 1500);
    for (QRect other : {at::kMarkNumbers, at::kMarkLetters, at::kMarkColors, at::kMarkShapes})
        if (other != mark)
            QCOMPARE(RedTickPixels(p.View(), other), 0);
    QVERIFY(audio_.WaitForQuiet(300, 5000));
    if (strayClick)
        p.ClickClient(at::kName.center());

    Press();
    QTRY_VERIFY_WITH_TIMEOUT(DifferentPixels(ReadCard(p.View()).image, one.image) > 200, 1500);
    CardInk shown = SettledCard(p);
    Screen::Shot("deck-" + card);
    if (card == "A") {
        QVERIFY2(shown.inkPixels > 500 && shown.redPixels == 0, qPrintable(InkText(shown)));
        QVERIFY2(shown.inkBox.width() > one.inkBox.width() + 15, qPrintable(InkText(shown) + " vs 1: " + InkText(one)));
        QVERIFY2(std::abs(shown.inkBox.center().x() - one.inkBox.center().x()) < 25, qPrintable(InkText(shown)));
        QVERIFY(shown.inkBox.top() < at::Panel(QPoint(0, 330)).y()
                && shown.inkBox.bottom() > at::Panel(QPoint(0, 330)).y());
    } else if (card == "red") {
        QVERIFY2(Near(p.View().Client(at::kCardPicture.center()), QColor(0xFF, 0, 0), 20),
                 qPrintable(p.View().Client(at::kCardPicture.center()).name()));
        QVERIFY2(shown.redPixels > 2000, qPrintable(InkText(shown)));
    } else {
        QVERIFY2(DifferentPixels(p.View().Client(at::kCardPicture),
                                 one.image.copy(at::kCardPicture.translated(-at::kCardFace.topLeft())))
                     > 500,
                 "nothing new in the picture place");
    }
    VERIFY_RUNNING(p);
}

void EndToEnd::soundOff()
{
    Program p;
    START_READY(p, audio_);

    qint64 t = NowMs();
    p.ClickClient(at::kSoundOff);
    QVERIFY2(audio_.Heard(t, 1000), "\"sound off\" was not heard");
    QVERIFY(audio_.WaitForQuiet(400, 5000));
    p.ClickClient(at::kMargin);

    for (int answer = 0; answer < 2; ++answer) {
        QImage before = ReadCard(p.View()).image;
        Press();
        QTRY_VERIFY_WITH_TIMEOUT(DifferentPixels(ReadCard(p.View()).image, before) > 200, 1500);
        t = NowMs();
        Press();
        double peak = 0;
        QVERIFY2(audio_.QuietDuring(t, 1000, &peak),
                 qPrintable(QStringLiteral("answer heard with sound off, RMS %1").arg(peak)));
    }

    t = NowMs();
    p.ClickClient(at::kSoundOn);
    QVERIFY2(audio_.Heard(t, 1000), "\"sound on\" was not heard");
    QVERIFY(audio_.WaitForQuiet(400, 5000));
    p.ClickClient(at::kMargin);
    QImage before = ReadCard(p.View()).image;
    Press();
    QTRY_VERIFY_WITH_TIMEOUT(DifferentPixels(ReadCard(p.View()).image, before) > 200, 1500);
    t = NowMs();
    Press();
    QVERIFY2(audio_.Heard(t, 1000), "answer not heard after sound on");
    VERIFY_RUNNING(p);
}

void EndToEnd::backdropClicks()
{
    Program p;
    START_READY(p, audio_);
    const QRect form2 = p.Form2Info()->geometry;
    const QSize screen = Screen::Size();
    const QVector<QPoint> spots{{20, 20},
                                {screen.width() - 5, screen.height() - 5},
                                {form2.left() / 2, form2.center().y()},
                                {form2.center().x(), (form2.bottom() + screen.height()) / 2}};
    int round = 0;
    for (QPoint spot : spots) {
        Input::Click(spot);
        QString why;
        QVERIFY2(PanelInViewSoon(p, 2000, &why),
                 qPrintable(QStringLiteral("after a click at %1,%2: %3").arg(spot.x()).arg(spot.y()).arg(why)));
        QVERIFY(Form2AboveForm1(p));
        QVERIFY2(NetWmState(p.Form2()).contains("_NET_WM_STATE_ABOVE"), qPrintable(NetWmState(p.Form2()).join(' ')));
        if (round++ == 0)
            Screen::Shot("after-backdrop-click");
        QVERIFY2(
            PressesPlay(p),
            qPrintable(
                QStringLiteral("spacebar did not play after a backdrop click at %1,%2").arg(spot.x()).arg(spot.y())));
    }
    VERIFY_RUNNING(p);
}

void EndToEnd::windowManagerKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("alt+Tab") << QStringList{"alt+Tab"};
    QTest::newRow("alt+Tab twice") << QStringList{"alt+Tab", "alt+Tab"};
    QTest::newRow("alt+shift+Tab") << QStringList{"alt+shift+Tab"};
    QTest::newRow("alt+Escape") << QStringList{"alt+Escape"};
    QTest::newRow("super+d") << QStringList{"super+d"};
    QTest::newRow("alt+space menu, Escape") << QStringList{"alt+space", "Escape"};
    // The walk that sends the main window to the bottom layer under openbox.
    QTest::newRow("window menu walk") << QStringList{"alt+space", "Down", "Down", "Right", "Down", "Down", "Return"};
    QTest::newRow("alt+F2, ctrl+Escape, super") << QStringList{"alt+F2", "Escape", "ctrl+Escape", "Escape", "super"};
}

void EndToEnd::windowManagerKeys()
{
    QFETCH(QStringList, keys);
    START_SHARED(p);
    const QImage before = OutsideCard(p);
    Input::Keys(keys, 50);
    QVERIFY(StaysRunning(p, 300));
    // The program holds the keyboard: the window manager never saw the keys.
    const int changed = DifferentPixels(OutsideCard(p), before);
    if (changed)
        Screen::Shot("wm-keys-changed-" + keys.join('_'));
    QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 pixels changed outside the card").arg(changed)));
    auto f2 = p.Form2Info();
    QVERIFY(f2);
    QString why;
    bool inView = PanelInViewSoon(p, 2000, &why);
    if (!inView)
        Screen::Shot("wm-keys-" + keys.join('_'));
    QVERIFY2(p.Form2Info()->viewable, "Form2 is not mapped");
    QVERIFY2(inView, qPrintable(why + "; Form2 state: " + NetWmState(p.Form2()).join(' ')));
    p.ClickClient(at::kMargin);
    QVERIFY2(PressesPlay(p), "spacebar did not play after a click on the margin");
    VERIFY_RUNNING(p);
    RowPassed();
}

void EndToEnd::closeRequestsIgnored_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    for (const char* w : {"Form1", "Form2"})
        for (const char* how : {"alt+F4", "_NET_CLOSE_WINDOW", "WM_DELETE_WINDOW"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(w, how))) << QString(w) << QString(how);
}

void EndToEnd::closeRequestsIgnored()
{
    QFETCH(QString, window);
    QFETCH(QString, how);
    START_SHARED(p);
    const quint32 id = window == "Form1" ? p.Form1() : p.Form2();

    if (how == "alt+F4") {
        // The window manager closes the focused window, so give it the focus first.
        Activate(id);
        QDeadlineTimer deadline(1000);
        QByteArray active;
        while (!deadline.hasExpired() && (active = Run("xdotool", {"getactivewindow"}).trimmed()).toUInt() != id)
            QTest::qWait(20);
        if (active.toUInt() != id)
            qInfo("focus went to %s rather than %u", active.constData(), id);
        Input::Keys({"alt+F4"});
    } else if (how == "_NET_CLOSE_WINDOW") {
        SendNetClose(id);
    } else {
        SendWmDelete(id);
    }

    QVERIFY2(StaysRunning(p, 1500), qPrintable(Describe(p)));
    QVERIFY2(p.Form1Info() && p.Form1Info()->viewable, "Form1 is not mapped");
    QVERIFY2(p.Form2Info() && p.Form2Info()->viewable, "Form2 is not mapped");
    QString why;
    QVERIFY2(PanelInViewSoon(p, 2000, &why), qPrintable(why));
    QVERIFY(NetWmState(p.Form2()).contains("_NET_WM_STATE_ABOVE"));
    p.ClickClient(at::kMargin);
    QVERIFY2(PressesPlay(p), "spacebar did not play");
    RowPassed();
}

void EndToEnd::outsideState_data()
{
    // Commands another program (or a window manager's menu) could run; FORM1
    // and FORM2 stand for the windows' ids.
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("below") << QStringList{"wmctrl -i -r FORM2 -b remove,above", "wmctrl -i -r FORM2 -b add,below"};
    QTest::newRow("shaded") << QStringList{"wmctrl -i -r FORM2 -b add,shaded"};
    QTest::newRow("minimised") << QStringList{"xdotool windowminimize FORM2"};
    QTest::newRow("sticky") << QStringList{"wmctrl -i -r FORM2 -b add,sticky"};
    QTest::newRow("full-screen") << QStringList{"wmctrl -i -r FORM2 -b add,fullscreen"};
    QTest::newRow("maximised") << QStringList{"wmctrl -i -r FORM2 -b add,maximized_vert,maximized_horz"};
    QTest::newRow("backdrop activated") << QStringList{"wmctrl -i -a FORM1"};
    QTest::newRow("backdrop raised") << QStringList{"xdotool windowraise FORM1"};
    QTest::newRow("backdrop below") << QStringList{"wmctrl -i -r FORM1 -b add,below"};
    QTest::newRow("backdrop not full-screen") << QStringList{"wmctrl -i -r FORM1 -b remove,fullscreen"};
}

void EndToEnd::outsideState()
{
    QFETCH(QStringList, commands);
    START_SHARED(p);
    for (QString command : commands) {
        command.replace("FORM1", QString::number(p.Form1())).replace("FORM2", QString::number(p.Form2()));
        QStringList args = command.split(' ');
        const QString tool = args.takeFirst();
        int code = 0;
        Run(tool, args, 5000, &code);
        QVERIFY2(code == 0, qPrintable(command + " failed"));
    }
    const qint64 sent = NowMs();
    QString why;
    const bool back = PanelInViewSoon(p, 1000, &why);
    if (!back)
        Screen::Shot("outside-" + QString(QTest::currentDataTag()));
    QVERIFY2(back, qPrintable(why + "; Form2 state: " + NetWmState(p.Form2()).join(' ')));
    QTRY_VERIFY2_WITH_TIMEOUT(WrongStates(NetWmState(p.Form2())).isEmpty(),
                              qPrintable(WrongStates(NetWmState(p.Form2())).join(' ')),
                              std::max<qint64>(1, 1000 - (NowMs() - sent)));
    QTRY_COMPARE_WITH_TIMEOUT(p.Form2Info()->geometry.size(), at::kForm2Size, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(p.Form1Info()->geometry, QRect(QPoint(0, 0), Screen::Size()), 1000);
    qInfo("back above the backdrop %lld ms after the request", NowMs() - sent);
    QVERIFY(p.Form1Info()->viewable);
    VERIFY_PLAYS(p);
    RowPassed();
}

void EndToEnd::closeAfterStartup()
{
    Program p;
    START_READY(p, audio_);
    VERIFY_CLOSES(p);
}

void EndToEnd::closeInPause()
{
    Program p;
    QVERIFY(p.Start());
    QVERIFY2(p.WaitForWindows(5000), qPrintable(Describe(p)));
    QVERIFY2(RedTickPixels(p.View(), at::kMarkNumbers) == 0, "the start-up pause was already over");
    VERIFY_CLOSES(p);
}

void EndToEnd::closeDuringSpeech()
{
    Program p;
    START_READY(p, audio_);
    qint64 t = NowMs();
    p.ClickClient(at::kLetters.center());
    QVERIFY(audio_.Heard(t, 1000));
    VERIFY_CLOSES(p);
}

void EndToEnd::mash()
{
    Program p;
    START_READY(p, audio_);
    // Memory settles once every part of the program has run once, every
    // picture included: a picture is drawn when it is first shown.
    for (QRect deck : {at::kColors, at::kShapes}) {
        p.ClickClient(deck.center());
        Input::Keys(QStringList(24, QStringLiteral("space")));  // each card of the deck, in order
    }
    p.ClickClient(at::kNumbers.center());
    QVERIFY(PressesPlay(p));
    Press();
    QVERIFY(audio_.WaitForQuiet(300, 5000));
    const qint64 rssBefore = p.RssKb();

    const quint32 seed = qEnvironmentVariableIsSet("E2E_SEED") ? qEnvironmentVariable("E2E_SEED").toUInt()
                                                               : QRandomGenerator::global()->generate();
    qInfo("mash seed %u (E2E_SEED=%u replays it)", seed, seed);
    QRandomGenerator rng(seed);

    QStringList plain;
    for (char c = 'a'; c <= 'z'; ++c)
        plain << QString(QChar(c));
    for (char c = '0'; c <= '9'; ++c)
        plain << QString(QChar(c));
    for (int f = 1; f <= 12; ++f)
        plain << QStringLiteral("F%1").arg(f);
    plain << "space"
          << "space"
          << "space"
          << "Return"
          << "Escape"
          << "Tab"
          << "BackSpace"
          << "Delete"
          << "Left"
          << "Right"
          << "Up"
          << "Down"
          << "Home"
          << "End"
          << "Prior"
          << "Next"
          << "Menu"
          << "super";
    const QStringList mods{"alt", "ctrl", "shift", "super", "ctrl+shift", "alt+shift", "super+shift"};
    // Alt+Space opens a window manager's window menu; arrows, Return and
    // letters walk it to its layer, decoration, shade and move entries.
    QStringList menu{"Down", "Down", "Down", "Up", "Right", "Right", "Left", "Return", "Return", "space"};
    for (char c = 'a'; c <= 'z'; ++c)
        menu << QString(QChar(c));
    const QStringList knownBadWalk{"alt+space", "Down", "Down", "Right", "Down", "Down", "Return"};
    auto forbidden = [](const QString& k) {
        // Ctrl+Alt with BackSpace, Delete or a function key is the X server's and the console's, not the program's.
        return k.contains("ctrl") && k.contains("alt");
    };

    const QRect close = QRect(p.ToScreen(at::kClose.topLeft()), at::kClose.size()).adjusted(-15, -15, 15, 15);
    const QSize screen = Screen::Size();
    int keys = 0, clicks = 0, walks = 0;
    QElapsedTimer took;
    took.start();
    for (int round = 0; round < 25; ++round) {
        QStringList chain{"key", "--delay", "1"};
        for (int i = 0; i < 210; ++i) {
            QString k = plain[rng.bounded(int(plain.size()))];
            if (rng.bounded(4) == 0) {
                QString chord = mods[rng.bounded(int(mods.size()))] + "+" + k;
                if (!forbidden(chord))
                    k = chord;
            }
            if (i == 50)
                k = "alt+F4";
            if (i == 120)
                k = "alt+Tab";
            if (i == 90) {
                chain << knownBadWalk;
                ++walks;
                keys += int(knownBadWalk.size());
            } else if (rng.bounded(14) == 0) {
                chain << "alt+space";
                ++walks;
                for (int step = 2 + rng.bounded(7); step > 0; --step, ++keys)
                    chain << menu[rng.bounded(int(menu.size()))];
            }
            chain << k;
            ++keys;
        }
        // Openbox menus opened by alt+space take the keyboard; a person would close them.
        chain << "Escape"
              << "Escape";
        for (int i = 0; i < 8; ++i) {
            QPoint at;
            do
                at = QPoint(rng.bounded(screen.width()), rng.bounded(screen.height()));
            while (close.contains(at));
            chain << Input::ClickSteps(at);
            ++clicks;
        }
        Input::Chain(chain);
        if (!p.Running())
            break;
    }
    Input::Keys({"Escape", "Escape"});
    qInfo("%d keys (%d window-menu walks) and %d clicks in %lld ms", keys, walks, clicks, took.elapsed());
    QVERIFY(keys >= 5000);
    QVERIFY(walks >= 25);
    Screen::Shot("after-mash");

    QVERIFY2(StaysRunning(p, 500), qPrintable(Describe(p)));
    auto f2 = p.Form2Info();
    QVERIFY(f2);
    QVERIFY2(f2->viewable, "Form2 is not mapped after the mash");
    QString why;
    QVERIFY2(PanelInViewSoon(p, 3000, &why), qPrintable(why + "; Form2 state: " + NetWmState(p.Form2()).join(' ')));
    QVERIFY(Form2AboveForm1(p));
    // The mash may have set the highest number to 1, whose deck shows 1 at
    // every press: the letters change from card to card whatever it set.
    p.ClickClient(at::kLetters.center());
    p.ClickClient(at::kMargin);
    QVERIFY2(PressesPlay(p), "spacebar did not play the letters after the mash and a click on the margin");

    QVERIFY(audio_.WaitForQuiet(300, 8000));
    const qint64 rssAfter = p.RssKb();
    qInfo("VmRSS %lld kB before, %lld kB after", rssBefore, rssAfter);
    QVERIFY2(rssAfter - rssBefore < 5 * 1024,
             qPrintable(QStringLiteral("RSS grew by %1 kB").arg(rssAfter - rssBefore)));
}

void EndToEnd::badName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("delayMs");
    QString longName;
    QRandomGenerator rng(7);
    for (int i = 0; i < 5000; ++i)
        longName += QChar('a' + rng.bounded(26));
    QTest::newRow("5000-character name") << longName << 0;
    QTest::newRow("unicode name") << QStringLiteral(
        "Zo\u00EB \u00F1 \u00DF \u03A9 \u65E5\u672C\u8A9E \u0645\u0631\u062D\u0628\u0627 \U0001F642")
                                  << 5;
    QTest::newRow("markup-like name") << QStringLiteral("<speak>hi</speak> [[h@l'oU]] &amp; \"q\" <b>x</b>") << 5;
}

void EndToEnd::badName()
{
    QFETCH(QString, name);
    QFETCH(int, delayMs);
    Program p;
    START_READY(p, audio_);
    p.ClickClient(at::kName.center());
    QVERIFY2(Input::MapCharacters(name), "no spare keys for the name's characters");
    Input::Type(name, delayMs);
    Input::Keys({"Return", "Tab", "Return"}, 20);
    VERIFY_RUNNING(p);
    Screen::Shot("name-" + QString::number(name.size()));
    VERIFY_PLAYS(p);
    VERIFY_CLOSES(p);
}

void EndToEnd::rapidSoundClicks()
{
    Program p;
    START_READY(p, audio_);
    QStringList chain;
    for (int i = 0; i < 60; ++i)
        chain << Input::ClickSteps(p.ToScreen(i % 2 ? at::kSoundOn : at::kSoundOff));
    Input::Chain(chain);
    QVERIFY2(StaysRunning(p, 300), qPrintable(Describe(p)));
    QVERIFY2(audio_.WaitForQuiet(400, 8000), "speech went on after the clicks stopped");
    VERIFY_PLAYS(p);
    // The last click was "on": the next answer is heard.
    QVERIFY(audio_.WaitForQuiet(300, 5000));
    qint64 t = NowMs();
    Press();
    bool heard = audio_.Heard(t, 1000);
    if (!heard) {  // the press before may have been the answer; this one then shows, the next speaks
        t = NowMs();
        Press();
        heard = audio_.Heard(t, 1000);
    }
    QVERIFY2(heard, "answers silent after the last click on \"on\"");
    VERIFY_CLOSES(p);
}

void EndToEnd::pressesInPause()
{
    Program p;
    QVERIFY(p.Start());
    QVERIFY2(p.WaitForWindows(5000), qPrintable(Describe(p)));
    QStringList chain{"key", "--delay", "5"};
    for (int i = 0; i < 20; ++i)
        chain << "space";
    const QPoint card = p.ToScreen(at::kCardClick), letters = p.ToScreen(at::kLetters.center());
    for (QPoint at : {card, letters, card, card})
        chain << Input::ClickSteps(at);
    Input::Chain(chain);
    QVERIFY2(p.WaitForStartupEnd(5000) || RedTickPixels(p.View(), at::kMarkLetters) > 40,
             "no check mark after start-up");
    QVERIFY(audio_.WaitForQuiet(400, 8000));
    VERIFY_PLAYS(p);
    VERIFY_CLOSES(p);
}

// The lock's checks on one start, so that every window manager's session
// stays short: the window manager's pointer gestures and a desktop switch
// from outside leave both windows where they were, shown, with the keyboard
// held; a window that asks to stay above ends below the main window; Tab
// leaves the spacebar with a deck; so does a mash of keys and clicks; and
// under icewm, a window manager started anew leaves the backdrop over its
// taskbar. Every check runs and is reported, then any that failed fail the test.
void EndToEnd::lockHolds()
{
    Program p;
    START_READY(p, audio_);
    const QRect form2 = p.Form2Info()->geometry, screen(QPoint(0, 0), Screen::Size());
    QStringList failed;
    const auto report = [&](const QString& check, const QString& why) {
        qInfo("lock check %s: %s", qPrintable(check), why.isEmpty() ? "held" : qPrintable(why));
        if (!why.isEmpty()) {
            failed << check + ": " + why;
            Screen::Shot("lock-" + QString(check).replace(' ', '-'));
        }
    };
    // Within a second both windows are back in place, the panel in view and
    // the keyboard held; the reason it is not otherwise.
    const auto inPlace = [&]() {
        QString why;
        QDeadlineTimer deadline(1000);
        for (;;) {
            auto f1 = p.Form1Info(), f2 = p.Form2Info();
            if (!p.Running())
                why = Describe(p);
            else if (!f1 || !f2 || !f1->viewable || !f2->viewable)
                why = "not both windows mapped";
            else if (f1->geometry != screen || f2->geometry != form2)
                why = QStringLiteral("backdrop at %1,%2 %3x%4, main window at %5,%6")
                          .arg(f1->geometry.x())
                          .arg(f1->geometry.y())
                          .arg(f1->geometry.width())
                          .arg(f1->geometry.height())
                          .arg(f2->geometry.x())
                          .arg(f2->geometry.y());
            else if (!p.View().PanelInView(&why))
                ;
            else if (!KeyboardHeld())
                why = "the keyboard is not held";
            else
                return QString();
            if (deadline.hasExpired())
                return why;
            QTest::qWait(20);
        }
    };
    report("start", inPlace());
    report("pointer", PointerHeld() ? QString() : "the pointer is not held");

    const QPoint margin = p.ToScreen(at::kMargin), backdrop(20, 20);
    const QString move = QStringLiteral("mousemove_relative 300 200");
    struct Gesture {
        const char* name;
        QString steps;
    };
    for (const auto& [where, at] : {std::pair{"Form2", margin}, std::pair{"backdrop", backdrop}}) {
        const QString to = QStringLiteral("mousemove %1 %2").arg(at.x()).arg(at.y());
        for (const Gesture& g :
             {Gesture{"alt+wheel", "keydown alt click 5 click 5 click 4 keyup alt"},
              Gesture{"ctrl+alt+wheel", "keydown ctrl keydown alt click 5 keyup alt keyup ctrl"},
              Gesture{"alt+drag", "keydown alt mousedown 1 " + move + " mouseup 1 keyup alt"},
              Gesture{"super+drag", "keydown super mousedown 1 " + move + " mouseup 1 keyup super"},
              Gesture{"alt+right-drag", "keydown alt mousedown 3 " + move + " mouseup 3 keyup alt"}}) {
            Input::Chain((to + ' ' + g.steps).split(' '));
            report(QStringLiteral("%1 on %2").arg(g.name, where), inPlace());
        }
    }
    Run("wmctrl", {"-s", "1"});
    report("desktop switch", inPlace());

    {
        Intruder intruder;
        intruder.setFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        intruder.setTitle("intruder");
        intruder.setGeometry(form2.adjusted(-20, -20, 20, 20));
        intruder.show();
        // A tiling window manager may never show it over the full-screen
        // backdrop at all (i3), which is as good.
        if (!QTest::qWaitForWindowExposed(&intruder, 2000))
            qInfo("the keep-above window was never shown");
        report("keep-above window", inPlace());
    }

    {
        // The program's own drop-down list still takes the mouse: the highest
        // number's list opens with 10 over the box and 12 is picked two items
        // lower, which is heard; the pointer is held again once it is closed.
        const QPoint box = p.ToScreen(kMaxNumberBox);
        Input::Click(box);
        QTest::qWait(300);
        const qint64 picked = NowMs();
        Input::Click(box + QPoint(0, 46));
        QString why = audio_.Heard(picked, 1500) ? inPlace() : "no pick from the drop-down list was heard";
        QDeadlineTimer deadline(1000);
        while (why.isEmpty() && !PointerHeld() && !deadline.hasExpired())
            QTest::qWait(20);
        report("drop-down list", why.isEmpty() && !PointerHeld() ? "the pointer is not held afterwards" : why);
    }

    for (const char* tab : {"Tab", "shift+Tab", "super+Tab"}) {
        Input::Keys({tab});
        report(tab, PressesPlay(p) ? inPlace() : "the spacebar did not play");
    }

    // With all that done the watcher waits on events alone: no more than one
    // clock tick of CPU in 3 s while nothing happens. (Measured before the
    // mash, which may set the cards going on their own.) The voice keeps its
    // device open for 2 s after the last sound, fed with silence: that is
    // the voice's, not the watcher's, so it is waited out.
    audio_.WaitForQuiet(2600, 8000);
    const double idle = p.CpuPercent(3000);
    qInfo("idle CPU %.2f %%", idle);
    report("idle", idle < 0.5 ? QString() : QStringLiteral("%1 % of a core while idle").arg(idle));

    QRandomGenerator rng(20261213);
    const QStringList keys{"space", "Tab",  "shift+Tab", "super+Tab", "Return",    "Escape",   "a",         "z", "1",
                           "Left",  "Down", "Up",        "Menu",      "alt+space", "ctrl+Tab", "BackSpace", "F1"};
    const QRect close = QRect(p.ToScreen(at::kClose.topLeft()), at::kClose.size()).adjusted(-15, -15, 15, 15);
    for (int round = 0; round < 4; ++round) {
        QStringList chain{"key", "--delay", "1"};
        for (int i = 0; i < 120; ++i)
            chain << keys[rng.bounded(int(keys.size()))];
        chain << "Escape"
              << "Escape";
        for (int i = 0; i < 6; ++i) {
            QPoint spot;
            do
                spot = QPoint(rng.bounded(screen.width()), rng.bounded(screen.height()));
            while (close.contains(spot));
            chain << Input::ClickSteps(spot);
        }
        Input::Chain(chain);
    }
    Input::Keys({"Escape", "Escape"});
    const QString afterMash = inPlace();
    report("mash", afterMash.isEmpty() && !PressesPlay(p) ? "the spacebar did not play" : afterMash);

    if (qEnvironmentVariable("E2E_WM") == "icewm" && qEnvironmentVariableIsSet("E2E_WM_PID")) {
        const auto wmPid = pid_t(qEnvironmentVariableIntValue("E2E_WM_PID"));
        ::kill(wmPid, SIGTERM);
        QDeadlineTimer gone(5000);
        while (::kill(wmPid, 0) == 0 && !gone.hasExpired())
            QTest::qWait(20);
        // The new one may be given the old one's window ids: only the mark
        // coming back tells that it is up.
        Run("xprop", {"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
        QProcess::startDetached("icewm", {});
        QDeadlineTimer deadline(5000);
        QString now;
        while (!(now = QString::fromLatin1(Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}))).contains("window id")
               && !deadline.hasExpired())
            QTest::qWait(20);
        // The taskbar lies along the bottom edge, which the backdrop covers.
        const auto edgeBlack = [&] {
            const QImage edge = Screen::Grab(QRect(0, screen.height() - 8, screen.width(), 8));
            for (int x = 0; x < edge.width(); x += 4)
                if (!Near(edge.pixelColor(x, 4), Qt::black))
                    return false;
            return true;
        };
        QString why = !now.contains("window id") ? "icewm did not come up" : inPlace();
        QDeadlineTimer covered(1000);
        while (why.isEmpty() && !edgeBlack() && !covered.hasExpired())
            QTest::qWait(20);
        if (why.isEmpty() && !edgeBlack())
            why = "the taskbar shows over the backdrop";
        report("icewm started anew", why);
    }
    VERIFY_RUNNING(p);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join("; ")));
}

// While the cards advance by themselves the screen stays on: the desktop's
// screen saver is asked over D-Bus (a stand-in service on a bus of the
// test's own) and the X server's own is suspended; both are let go when the
// parent switches the advance off, and the desktop's when the program ends.
void EndToEnd::screenSaverHeldWhileAdvancing()
{
    QTemporaryDir busDir;
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                              "--address=unix:path=" + busDir.path() + "/bus"});
    QVERIFY(bus.waitForReadyRead(5000));
    const QString address = QString::fromLatin1(bus.readLine().trimmed());
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("stand-in"));
        StandInScreenSaver saver;
        QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        const QString xset = QString::fromLatin1(Run("xset", {"q"}));
        static const QRegularExpression was(QStringLiteral("timeout:\\s+(\\d+)\\s+cycle:\\s+(\\d+)"));
        const auto saved = was.match(xset);
        // The X server's own saver comes on after 2 s without input.
        Run("xset", {"s", "2", "0"});
        auto restore = qScopeGuard([&] {
            Run("xset",
                {"s", saved.hasMatch() ? saved.captured(1) : "600", saved.hasMatch() ? saved.captured(2) : "600"});
            Run("xset", {"s", "reset"});
        });

        Program p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        p.SetEnvironment(environment);
        START_READY(p, audio_);
        const QString program = QString::number(p.Pid());
        auto heldByProgram = [&] {
            for (const QString& caller : saver.held)
                if (QString::number(connection.interface()->servicePid(caller).value()) == program)
                    return true;
            return false;
        };
        QVERIFY2(saver.held.isEmpty(), qPrintable(saver.calls.join(' ')));

        // The timer's list: opened with a click, an item picked with the keys.
        for (const auto& [key, on] : {std::pair{"Down", true}, std::pair{"Up", false}}) {
            p.ClickClient(at::kTimerCombo.center());
            QTest::qWait(300);
            Input::Keys({key, "Return"});
            QTRY_VERIFY2_WITH_TIMEOUT(heldByProgram() == on, qPrintable(saver.calls.join(' ')), 2000);
            QCOMPARE(saver.held.size(), on ? 1 : 0);
            // Nobody touches the keys meanwhile.
            QTest::qWait(3000);
            QVERIFY2(SaverOn() != on, on ? "the X server's saver came on while the cards advanced"
                                         : "the X server's saver stayed off with the timer off");
            Run("xset", {"s", "reset"});
        }
        // Held again, then the program ends: let go.
        p.ClickClient(at::kTimerCombo.center());
        QTest::qWait(300);
        Input::Keys({"Down", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(heldByProgram(), qPrintable(saver.calls.join(' ')), 2000);
        const QString caller = saver.held.first();
        VERIFY_CLOSES(p);
        // Released, or its caller gone from the bus, which the desktops' savers take as released.
        QTRY_VERIFY_WITH_TIMEOUT(saver.held.isEmpty() || !connection.interface()->isServiceRegistered(caller), 2000);
        connection.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    bus.terminate();
    bus.waitForFinished(3000);
}

// A toddler's stray clicks, each followed by the spacebar alone: a drop-down
// list closed without a pick (by Escape, by a click on the backdrop, by a
// click elsewhere), a click in the name box, its menu closed, and, while a
// parent's name is begun there, a click on the grey panel, the card or the
// backdrop. One start for the whole table; after a row that fails, the next
// starts afresh. Every row runs and is reported, then any that failed fail
// the test.
void EndToEnd::strayClicks()
{
    const QRect belowMax(kMaxNumberBox + QPoint(-30, 20), QSize(60, 60));
    const QRect belowTimer(kTimerBox + QPoint(-30, 20), QSize(60, 60));
    const QPoint name = at::kName.center();
    const QRect besideName(name + QPoint(8, 8), QSize(60, 40));
    const QPoint backdrop(20, 20), panel = at::Panel(QPoint(40, 300));
    struct Row {
        QString name;
        // Empty when the stray action was taken as it should be.
        std::function<QString(const Program&)> act;
    };
    const auto list = [&](QPoint box, QRect below, const std::function<void(const Program&)>& close) {
        return [=](const Program& p) {
            if (!OpensPopup(p, box, 1, below))
                return QStringLiteral("the list did not open");
            close(p);
            return QString();
        };
    };
    const auto escape = [](const Program&) { Input::Keys({"Escape"}); };
    const auto onBackdrop = [backdrop](const Program&) { Input::Click(backdrop); };
    const auto onNotice = [](const Program& p) { p.ClickClient(kNotice); };
    // A name begun in the box, so that only what comes after gives the
    // spacebar back: in it, the spacebar types.
    const auto nameBegun = [&](const Program& p) {
        p.ClickClient(name);
        Input::Keys({"a", "b"});
    };
    const auto menu = [&](const std::function<void(const Program&)>& close) {
        return [=](const Program& p) {
            nameBegun(p);
            if (!OpensPopup(p, name, 3, besideName))
                return QStringLiteral("the name box's menu did not open");
            close(p);
            return QString();
        };
    };
    const auto nameThen = [&](QPoint client, bool onRoot) {
        return [=](const Program& p) {
            nameBegun(p);
            onRoot ? Input::Click(client) : p.ClickClient(client);
            return QString();
        };
    };
    const std::vector<Row> rows{
        {"max number list, Escape", list(kMaxNumberBox, belowMax, escape)},
        {"max number list, a click on the backdrop", list(kMaxNumberBox, belowMax, onBackdrop)},
        {"max number list, a click elsewhere", list(kMaxNumberBox, belowMax, onNotice)},
        {"timer list, Escape", list(kTimerBox, belowTimer, escape)},
        {"timer list, a click on the backdrop", list(kTimerBox, belowTimer, onBackdrop)},
        {"timer list, a click elsewhere", list(kTimerBox, belowTimer, onNotice)},
        {"a click in the name box",
         [name](const Program& p) {
             p.ClickClient(name);
             return QString();
         }},
        {"name box menu, Escape", menu(escape)},
        {"name box menu, a click outside", menu(onNotice)},
        {"name begun, a click on the grey panel", nameThen(panel, false)},
        {"name begun, a click on the card", nameThen(at::kCardClick, false)},
        {"name begun, a click on the backdrop", nameThen(backdrop, true)},
    };

    std::unique_ptr<Program> p;
    QStringList failed;
    QElapsedTimer took;
    took.start();
    for (const Row& row : rows) {
        if (!p || !p->Running()) {
            p = std::make_unique<Program>();
            START_READY(*p, audio_);
        }
        audio_.WaitForQuiet(300, 5000);
        QString why = row.act(*p);
        if (why.isEmpty())
            why = SpacebarPlaysAndIsHeard(*p, audio_);
        qInfo("stray click %s: %s", qPrintable(row.name), why.isEmpty() ? "plays" : qPrintable(why));
        if (!why.isEmpty()) {
            failed << row.name + ": " + why;
            Screen::Shot("stray-" + QString(row.name).replace(' ', '-').remove(','));
            p.reset();  // the next row starts afresh
        }
    }
    qInfo("%zu stray clicks in %lld ms", rows.size(), took.elapsed());
    if (p)
        VERIFY_CLOSES(*p);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join("; ")));
}

// Other programs' windows over the card, each within 1 s below it (and none
// showing over the backdrop around it), on a quiet machine and a busy one:
// a window that asks to stay above, one as large as the screen, and a
// pop-up placed over the card (override-redirect, as a notification). The
// main window moved from outside is back in the centre within 1 s. A window
// kept above before the program started is kept above again once it has
// ended. Every check runs and is reported, with the time the repair took,
// then any that failed fail the test.
void EndToEnd::othersStayBelow()
{
    const QRect screen(QPoint(0, 0), Screen::Size());
    const QPoint centre = screen.center();
    QStringList failed;
    const auto report = [&](const QString& check, const QString& why) {
        qInfo("stacking check %s: %s", qPrintable(check), why.isEmpty() ? "held" : qPrintable(why));
        if (!why.isEmpty()) {
            failed << check + ": " + why;
            Screen::Shot("stacking-" + QString(check).replace(' ', '-'));
        }
    };

    Intruder before;
    before.setFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    before.setTitle("kept above before the start");
    before.setGeometry(QRect(centre - QPoint(500, 250), QSize(400, 300)));
    before.show();
    QVERIFY(QTest::qWaitForWindowExposed(&before, 2000));
    const auto beforeId = quint32(before.winId());
    // A tiling window manager keeps no such state (i3).
    const bool keptAbove = QTest::qWaitFor([&] { return NetWmState(beforeId).contains("_NET_WM_STATE_ABOVE"); }, 2000);
    // icewm keeps the layer beside the state.
    const auto layer = [&] {
        const QByteArray out = Run("xprop", {"-id", QString::number(beforeId), "_WIN_LAYER"});
        return out.contains('=') ? out.mid(out.indexOf('=') + 1).trimmed() : QByteArray("none");
    };
    const QByteArray layerBefore = layer();

    Program p;
    START_READY(p, audio_);
    const QRect form2 = p.Form2Info()->geometry;
    RepairCounter repairs(p.Form2());
    // Nothing of an intruder left on the screen and the panel in view,
    // within ms; the time it took, or -1 and the reason.
    // Nothing of an intruder shows now, nor 300 ms later: one put back over
    // the main window at once (a pop-up that its window manager raises
    // again) does not count as gone.
    const auto clean = [&](qint64 from, int ms, QString* why) -> qint64 {
        QDeadlineTimer deadline(ms);
        qint64 cleanAt = -1;
        for (;;) {
            const QImage shot = Screen::Grab();
            const QVector<QPoint> shows = IntruderShows(shot);
            if (!p.Running())
                *why = Describe(p);
            else if (!shows.isEmpty())
                *why = QStringLiteral("another program's window shows at %1 places, the first at %2,%3")
                           .arg(shows.size())
                           .arg(shows.first().x())
                           .arg(shows.first().y());
            else if (Form2View(shot, form2.topLeft()).PanelInView(why)) {
                if (cleanAt < 0)
                    cleanAt = NowMs();
                if (NowMs() - cleanAt >= 300)
                    return cleanAt - from;
                QTest::qWait(10);
                continue;
            }
            cleanAt = -1;
            if (deadline.hasExpired())
                return -1;
            QTest::qWait(10);
        }
    };
    QString why;
    report("kept above before the start", clean(NowMs(), 1000, &why) < 0 ? why : QString());

    for (const int busy : {0, kBusy}) {
        std::unique_ptr<Load> load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
        const QString machine = busy > 0 ? QStringLiteral("busy") : QStringLiteral("quiet");
        struct Kind {
            const char* name;
            Qt::WindowFlags flags;
            QRect geometry;
        };
        for (const Kind& kind :
             {Kind{"keep-above window", Qt::Window | Qt::WindowStaysOnTopHint, form2.adjusted(-20, -20, 20, 20)},
              Kind{"screen-sized window", Qt::Window | Qt::WindowStaysOnTopHint, screen},
              Kind{"new window", Qt::Window, form2.adjusted(40, 40, -40, -40)},
              Kind{"pop-up over the card", Qt::Window | Qt::BypassWindowManagerHint,
                   QRect(p.ToScreen(at::kCard.topLeft()), at::kCard.size())}}) {
            Intruder intruder;
            intruder.setFlags(kind.flags);
            intruder.setTitle(kind.name);
            intruder.setGeometry(kind.geometry);
            const qint64 shown = NowMs();
            intruder.show();
            // A tiling window manager may never show it over the full-screen
            // backdrop at all (i3), which is as good.
            const bool exposed = QTest::qWaitForWindowExposed(&intruder, 1000);
            if (!exposed)
                qInfo("%s on a %s machine was never shown", kind.name, qPrintable(machine));
            const qint64 took = clean(shown, 1000, &why);
            if (took >= 0 && exposed)
                qInfo("%s on a %s machine: below the main window %lld ms after it was shown (%d repairs so far)",
                      kind.name, qPrintable(machine), took, repairs.Count());
            // metacity and mutter put another program's override-redirect
            // window back above their own windows as soon as it is lowered,
            // and kwin_x11 draws it above them wherever the X server stacks
            // it (docs/platforms.md): known to stay open there, reported
            // and not failed.
            const QString wm = qEnvironmentVariable("E2E_WM");
            if (took < 0 && kind.flags.testFlag(Qt::BypassWindowManagerHint)
                && (wm == "metacity" || wm == "mutter" || wm == "kwin_x11"))
                qInfo("stacking check %s, %s machine: stays open under %s: %s", kind.name, qPrintable(machine),
                      qPrintable(wm), qPrintable(why));
            else
                report(QStringLiteral("%1, %2 machine").arg(kind.name, machine), took < 0 ? why : QString());
        }

        const QPoint away(screen.width() - 350, screen.height() - 220);
        const qint64 moved = NowMs();
        Run("xdotool",
            {"windowmove", QString::number(p.Form2()), QString::number(away.x()), QString::number(away.y())});
        QDeadlineTimer deadline(1000);
        QRect now;
        while (!deadline.hasExpired()) {
            now = p.Form2Info() ? p.Form2Info()->geometry : QRect();
            if (screen.contains(now) && (now.center() - centre).manhattanLength() <= 2)
                break;
            QTest::qWait(10);
        }
        const bool back = screen.contains(now) && (now.center() - centre).manhattanLength() <= 2;
        if (back)
            qInfo("moved away on a %s machine: back in the centre after %lld ms", qPrintable(machine), NowMs() - moved);
        report("moved away, " + machine + " machine",
               back ? QString() : QStringLiteral("the main window at %1,%2").arg(now.x()).arg(now.y()));
    }

    QVERIFY2(ClosesWithin(p, 1000, &why), qPrintable(why));
    if (keptAbove) {
        const auto aboveAgain = [&] {
            const QStringList state = NetWmState(beforeId);
            return state.contains("_NET_WM_STATE_ABOVE") && !state.contains("_NET_WM_STATE_BELOW");
        };
        report("kept above again after Close",
               QTest::qWaitFor(aboveAgain, 1000) ? QString() : "its state is " + NetWmState(beforeId).join(' '));
    }
    report("its layer again after Close", QTest::qWaitFor([&] { return layer() == layerBefore; }, 1000)
                                              ? QString()
                                              : QString::fromLatin1(layer() + " rather than " + layerBefore));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join("; ")));
}

// A drop-down list opened and closed 20 times on a quiet machine and 10
// times on a busy one, closed by Escape with a window manager's chord
// straight after it, or by a click on the backdrop, while another program
// tries to take the keyboard and the pointer every 2 ms: it gets neither
// once, and the chord does nothing.
void EndToEnd::popUpsKeepHold()
{
    // Started while another program holds the keyboard: the program takes it
    // once that one lets go, also while a list is open.
    KeyboardHolder prompt;
    QVERIFY(prompt.Holds());
    Program p;
    START_READY(p, audio_);
    const QPoint box = p.ToScreen(kMaxNumberBox);
    // Where the list opens, over and around the box.
    const QRect listArea = QRect(box - QPoint(60, 200), QSize(200, 400)).intersected(QRect(QPoint(), Screen::Size()));
    const int desktop = CurrentDesktop();
    const QString chord = DesktopChord();
    // The window manager's own window, which goes with it (Ctrl+Alt+Delete
    // ends fluxbox).
    const auto wmWindow = [] {
        const QByteArray out = Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return out.contains('#') ? out.mid(out.indexOf('#') + 1).trimmed().toUInt(nullptr, 16) : 0u;
    };
    const quint32 wm = wmWindow();
    const auto changes = [&](const QImage& from, int ms) {
        return QTest::qWaitFor([&] { return DifferentPixels(Screen::Grab(listArea), from) > 300; }, ms);
    };
    {
        const QImage closed = Screen::Grab(listArea);
        Input::Click(box);
        QVERIFY2(changes(closed, 1500), "the list did not open");
        const QImage open = Screen::Grab(listArea);
        prompt.LetGo();
        QVERIFY2(QTest::qWaitFor(KeyboardHeld, 1000), "nobody holds the keyboard after the other program let go");
        QVERIFY2(DifferentPixels(Screen::Grab(listArea), closed) > 300, "the list closed on its own");
        Input::Keys({"Escape"});
        QVERIFY2(changes(open, 1500), "Escape did not close the list");
        QVERIFY(KeyboardHeld());
    }
    int cycles = 0, unopened = 0, unclosed = 0;
    {
        Snatcher keyboard(Snatcher::What::Keyboard, 2000), pointer(Snatcher::What::Pointer, 2000);
        // The program's own lists are no cover to repair.
        RepairCounter repairs(p.Form2());
        // The repairs once none has come for 300 ms: under load a window
        // manager answers a click on the backdrop late, and that repair must
        // not be taken for one of the list closed after it, nor a late one of
        // that list's be missed.
        const auto settled = [&repairs] {
            int last = repairs.Count();
            QDeadlineTimer quiet(300);
            const QDeadlineTimer limit(3000);
            while (!quiet.hasExpired() && !limit.hasExpired()) {
                QTest::qWait(20);
                if (const int now = repairs.Count(); now != last) {
                    last = now;
                    quiet.setRemainingTime(300);
                }
            }
            return last;
        };
        int repairsBefore = repairs.Count(), listRepairs = 0;
        for (const int busy : {0, kBusy}) {
            std::unique_ptr<Load> load = busy > 0 ? std::make_unique<Load>(busy) : nullptr;
            for (int cycle = 0; cycle < (busy > 0 ? 10 : 20); ++cycle, ++cycles) {
                if (cycles % 3 == 0)
                    repairsBefore = settled();
                const QImage closed = Screen::Grab(listArea);
                const qint64 cycleStart = NowMs();
                Input::Click(box);
                if (!changes(closed, 1500)) {
                    ++unopened;
                    continue;
                }
                const qint64 opened = NowMs();
                const QImage open = Screen::Grab(listArea);
                if (cycles % 3 == 1)
                    Input::Click(QPoint(20, 20));
                else
                    Input::Keys({"Escape", chord}, 0);
                const qint64 closing = NowMs();
                if (!changes(open, 1500))
                    ++unclosed;
                if (keyboard.LastGot() >= cycleStart || pointer.LastGot() >= cycleStart)
                    qInfo("cycle %d (%s): the other program got the keyboard at %lld ms, the pointer at %lld ms; "
                          "clicked at 0, list seen open at %lld, closed at %lld, seen closed at %lld",
                          cycles, cycles % 3 == 1 ? "backdrop click" : "Escape", keyboard.LastGot() - cycleStart,
                          pointer.LastGot() - cycleStart, opened - cycleStart, closing - cycleStart,
                          NowMs() - cycleStart);
                // A click on the backdrop may be repaired (it raises the
                // backdrop under some window managers), so the cycle after
                // it is not counted either. The pattern runs on across the
                // quiet and busy passes: restarted, a late repair of the last
                // quiet click fell into the first busy cycle.
                const int repaired = cycles % 3 == 0 ? settled() : repairs.Count();
                if (cycles % 3 == 0 && repaired > repairsBefore)
                    qInfo("cycle %d (Escape%s): %d repairs; desktop %d", cycles, busy > 0 ? ", busy" : "",
                          repaired - repairsBefore, CurrentDesktop());
                if (cycles % 3 == 0)
                    listRepairs += repaired - repairsBefore;
                repairsBefore = repaired;
            }
        }
        qInfo("%d lists opened and closed; the other program asked %d times for the keyboard and got it %d times, "
              "%d times for the pointer and got it %d times; %d repairs in all, %d for lists closed by Escape",
              cycles, keyboard.Tries(), keyboard.Got(), pointer.Tries(), pointer.Got(), repairs.Count(), listRepairs);
        QVERIFY2(unopened == 0 && unclosed == 0,
                 qPrintable(QStringLiteral("%1 lists did not open, %2 did not close").arg(unopened).arg(unclosed)));
        QCOMPARE(keyboard.Got(), 0);
        QCOMPARE(pointer.Got(), 0);
        QCOMPARE(listRepairs, 0);
    }
    VERIFY_RUNNING(p);
    QVERIFY2(wm != 0 && QueryWindow(wm).has_value(), "the window manager has ended");
    QCOMPARE(CurrentDesktop(), desktop);
    QString why;
    QVERIFY2(PanelInViewSoon(p, 1000, &why), qPrintable(why));
    QVERIFY(KeyboardHeld());
    VERIFY_PLAYS(p);
}

QTEST_MAIN(EndToEnd)
#include "e2e_test.moc"
