// The lock and the outputs on a Wayland desktop: the real program on a
// headless sway, mutter or weston (run_wayland.sh starts them), keys sent
// through the compositor's own input so that its shortcuts see them, what the
// compositor shows read from its window list and screenshots, outputs plugged
// in, unplugged and scaled as the compositor allows, and the voice heard at
// the sound server.
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

#include "compositor.h"
#include "harness.h"
#include "session.h"

using namespace e2e;

namespace {

// The black strip above the panel at 1920x1080, where the parent's notice goes.
constexpr int kTopStrip = 150;

// The program's standard error so far, as it is told in a failure: the lines
// that are its own, not ALSA's or Qt's.
QString Errors(Program& p)
{
    QStringList own;
    for (const QByteArray& line : p.Errors().split('\n'))
        if (line.startsWith("quibbet"))
            own << QString::fromUtf8(line);
    return own.join('\n');
}

QString Describe(const Program& p, const QString& errors)
{
    return e2e::Describe(p) + (errors.isEmpty() ? QString() : "; it said: " + errors);
}

// Per mille of the aligned 2x2 blocks of pixels in an area (of an output
// shot in its own pixels) whose pixels differ by more than 40 in a channel:
// a drawing made at half the pixels and magnified twice has none, each block
// being one of its pixels; one drawn at the output's scale has its edges
// inside blocks.
int SharpBlocks(const QImage& shot, QRect area)
{
    area &= shot.rect();
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    int blocks = 0, sharp = 0;
    for (int y = area.top() + (area.top() & 1); y + 1 <= area.bottom(); y += 2)
        for (int x = area.left() + (area.left() & 1); x + 1 <= area.right(); x += 2) {
            const QRgb px[] = {image.pixel(x, y), image.pixel(x + 1, y), image.pixel(x, y + 1),
                               image.pixel(x + 1, y + 1)};
            int spread = 0;
            for (int shift : {16, 8, 0}) {
                int low = 255, high = 0;
                for (QRgb c : px) {
                    low = std::min(low, int((c >> shift) & 0xff));
                    high = std::max(high, int((c >> shift) & 0xff));
                }
                spread = std::max(spread, high - low);
            }
            ++blocks;
            sharp += spread > 40;
        }
    return blocks ? sharp * 1000 / blocks : 0;
}

// Width of the dark ink in an area: the card's "1" against its "1 2 3".
int InkWidth(const QImage& shot, QRect area)
{
    area &= shot.rect();
    int left = INT_MAX, right = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

bool HasNoticeLine(const QByteArray& errors)
{
    for (const QByteArray& line : errors.split('\n'))
        if (line.startsWith("quibbet: ") && line.contains("shortcuts"))
            return true;
    return false;
}

}  // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Compositor> desk_;
    Audio audio_;
    std::unique_ptr<Load> load_;
    bool sway_ = false;
    bool weston_ = false;

    QSize Output() const { return desk_->OutputSize(); }
    // The panel is drawn centred on the primary output.
    QPoint PanelOrigin() const
    {
        return QPoint((Output().width() - at::kForm2Size.width()) / 2,
                      (Output().height() - at::kForm2Size.height()) / 2);
    }
    QPoint CloseButton() const { return PanelOrigin() + at::kClose.center(); }
    QPoint Centre() const { return QRect(QPoint(), Output()).center(); }
    QRect TopStrip() const { return QRect(0, 0, Output().width(), kTopStrip * Output().height() / 1080); }
    Form2View Look() { return Form2View(desk_->Screenshot(), PanelOrigin()); }

    // The main window as the first output shows it at a scale: laid out to
    // fit the output's logical size, centred on it; in the output's logical
    // pixels (where the pointer goes) and, times the scale, its own.
    struct Fitted {
        double layout = 1;  // the main window's own scale, to fit
        QPointF origin;     // logical
        QPoint Logical(QPoint design) const { return (origin + QPointF(design) * layout).toPoint(); }
        QPoint Pixel(QPoint design, double scale) const { return (QPointF(Logical(design)) * scale).toPoint(); }
    };
    Fitted FittedAt(double scale) const
    {
        const QSizeF logical = QSizeF(Output()) / scale;
        Fitted f;
        f.layout =
            std::min({1.0, logical.width() / at::kForm2Size.width(), logical.height() / at::kForm2Size.height()});
        f.origin = QPointF((logical.width() - at::kForm2Size.width() * f.layout) / 2,
                           (logical.height() - at::kForm2Size.height() * f.layout) / 2);
        return f;
    }
    // The panel drawn and Close red where a main window fitted so lies.
    static QString FittedFault(const QImage& shot, const Fitted& f, double scale)
    {
        if (shot.isNull())
            return QStringLiteral("no picture of the output");
        int grey = 0;
        const QVector<QPoint> spots = at::PanelGreySpots();
        for (QPoint spot : spots)
            grey += Near(QColor(shot.pixel(f.Pixel(spot, scale))), QColor(0xE0, 0xE0, 0xE0), 10);
        const QColor close(shot.pixel(f.Pixel(at::kClose.center(), scale)));
        if (grey < spots.size() || !Near(close, Qt::red, 40))
            return QStringLiteral("%1 of %2 panel spots grey, Close %3").arg(grey).arg(spots.size()).arg(close.name());
        return {};
    }
    // Kept for a person to look at; failures here do not fail tests.
    void Keep(const QImage& shot, const QString& name)
    {
        const QString dir = qEnvironmentVariable("E2E_SHOTS");
        if (!dir.isEmpty() && !shot.isNull())
            shot.save(dir + "/wayland-" + desk_->Name() + '-' + name + ".png");
    }

    // What is wrong with the desk for a program that holds it: its window
    // focused and full-screen over the whole output, on the workspace it
    // started on, nothing of anyone else's; empty when all is well.
    QString DeskFault(const Program& p, const QString& workspace)
    {
        const auto desk = desk_->State();
        if (!desk)
            return {};
        const Toplevel* focused = desk->Focused();
        QString fault;
        if (!workspace.isEmpty() && desk->workspace != workspace)
            fault = "workspace " + desk->workspace + " instead of " + workspace;
        else if (!focused || focused->pid != p.Pid())
            fault = QStringLiteral("the program does not have the focus");
        else if (!desk->OthersThan(p.Pid()).isEmpty())
            fault = QStringLiteral("another window is open");
        else {
            bool covers = false;
            for (const Toplevel& v : desk->views)
                covers |= v.pid == p.Pid() && v.fullscreen && v.rect == desk->output;
            if (!covers)
                fault = QStringLiteral("no full-screen window of the program covers the output");
        }
        return fault.isEmpty() ? fault : fault + '\n' + desk->Describe();
    }

    // The card on the screen changes within ms of a key or click.
    bool CardChanges(const std::function<void()>& act, int ms)
    {
        const QImage before = ReadCard(Look()).image;
        act();
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (DifferentPixels(ReadCard(Look()).image, before) > 200)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Up and greeting over: shown and focused where the compositor tells, and
    // the greeting heard to its end.
    bool Ready(Program& p, QString* why)
    {
        p.KeepOutput();
        if (!p.Start())
            return *why = "could not start " + Program::Executable(), false;
        if (sway_) {
            QDeadlineTimer deadline(5000);
            QString fault = "not shown";
            while (!deadline.hasExpired() && p.Running()) {
                fault = DeskFault(p, {});
                QString panel;
                if (fault.isEmpty() && !Look().PanelInView(&panel))
                    fault = "panel not in view: " + panel + '\n' + desk_->State()->Describe();
                if (fault.isEmpty())
                    break;
                QTest::qWait(50);
            }
            if (!fault.isEmpty())
                Keep(desk_->Screenshot(), "not-ready");
            if (!fault.isEmpty())
                return *why = "within 5 s of start: " + fault + "; " + Describe(p, Errors(p)), false;
        }
        if (!audio_.Heard(p.StartedAt(), 3000))
            return *why = "no greeting within 3 s of start; " + Describe(p, Errors(p)), false;
        if (!audio_.WaitForQuiet(700, 8000))
            return *why = QStringLiteral("the greeting did not end within 8 s"), false;
        return true;
    }

    // Two presses: the first shows a card without a sound, the second says it.
    bool PressesSpeak(const std::function<void()>& act, QString* why)
    {
        if (!audio_.WaitForQuiet(500, 5000))
            return *why = QStringLiteral("never quiet"), false;
        qint64 first = NowMs();
        if (sway_) {
            if (!CardChanges(act, 1500))
                return *why = QStringLiteral("the first press showed no card"), false;
        } else {
            act();
        }
        double peak = 0;
        if (!audio_.QuietDuring(first, 600, &peak))
            return *why = QStringLiteral("the first press was heard (peak %1)").arg(peak), false;
        const qint64 second = NowMs();
        act();
        if (!audio_.Heard(second, 1500))
            return *why = QStringLiteral("the second press was not heard within 1.5 s"), false;
        return true;
    }

private slots:
    void initTestCase()
    {
        QString why;
        desk_ = Compositor::FromEnvironment(&why);
        QVERIFY2(desk_, qPrintable(why));
        sway_ = desk_->Name() == "sway";
        weston_ = desk_->Name() == "weston";
        // The panel's bottom-right corner: neither the card, the grey spots,
        // nor the strip above the panel.
        desk_->RestPointerAt(PanelOrigin() + QPoint(at::kForm2Size.width() - 20, at::kForm2Size.height() - 12));
        QVERIFY(audio_.Start());
        // E2E_LOAD=n keeps n cores busy for the whole run.
        if (const int n = qEnvironmentVariableIntValue("E2E_LOAD"))
            load_ = std::make_unique<Load>(n);
        qInfo("%s, output %dx%d%s", qPrintable(desk_->Name()), Output().width(), Output().height(),
              load_ ? qPrintable(QStringLiteral(", %1 busy processes").arg(qEnvironmentVariableIntValue("E2E_LOAD")))
                    : "");
    }

    // Ten starts: each covers the output, shows the panel and has the
    // keyboard (a spacebar shows a card) within 3 s.
    void startsCoveringWithKeyboard()
    {
        if (!sway_)
            QSKIP("only sway's window list and screen are read here: mutter shows neither, weston has no window list");
        QStringList failures;
        qint64 slowest = 0;
        for (int run = 1; run <= 10; ++run) {
            Program p;
            p.KeepOutput();
            QVERIFY(p.Start());
            QString fault = "not shown";
            bool keys = false;
            QDeadlineTimer deadline(3000);
            while (!deadline.hasExpired() && p.Running()) {
                fault = DeskFault(p, {});
                const Form2View view = Look();
                if (fault.isEmpty() && LitPixels(view.Shot(), QRect(Centre() - QPoint(50, 50), QSize(100, 100))) < 5000)
                    fault = QStringLiteral("the centre of the screen is black");
                if (fault.isEmpty()) {
                    keys = CardChanges([&] { desk_->Keys("space"); }, 300);
                    if (keys)
                        break;
                    fault = QStringLiteral("a spacebar showed no card");
                }
                QTest::qWait(50);
            }
            const qint64 took = NowMs() - p.StartedAt();
            // Ended the way a parent ends it, so that Close is tried ten times too.
            if (keys && !(desk_->Click(CloseButton()) && p.WaitForExit(3000) && p.ExitCode() == 0)) {
                keys = false;
                fault = QStringLiteral("Close did not end it with status 0");
            }
            if (!keys) {
                Keep(desk_->Screenshot(), QStringLiteral("start-%1").arg(run));
                failures << QStringLiteral("start %1: %2; %3").arg(run).arg(fault, Describe(p, Errors(p)));
            } else {
                slowest = std::max(slowest, took);
            }
            p.Kill();
        }
        qInfo("%lld of 10 starts ready within 3 s; the slowest took %lld ms", 10 - failures.size(), slowest);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The compositor's own shortcuts go to the program and do nothing there:
    // the same workspace, the program focused and full-screen, no other
    // window; and the spacebar still speaks. With the inhibitor granted the
    // top strip stays black and nothing is said about shortcuts.
    void shortcutsChangeNothing()
    {
        if (weston_)
            QSKIP("weston offers no way to hold its shortcuts: the parent is told (westonNativePanelAndNotice)");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        QTest::qWait(int(std::max<qint64>(0, p.StartedAt() + 2500 - NowMs())));
        if (sway_) {
            const QImage shot = desk_->Screenshot();
            const int lit = LitPixels(shot, TopStrip());
            if (lit != 0)
                Keep(shot, "top-strip-granted");
            QVERIFY2(lit == 0,
                     qPrintable(QStringLiteral("%1 lit pixels in the top strip with the inhibitor granted").arg(lit)));
        }
        const QByteArray early = p.Errors();
        QVERIFY2(!HasNoticeLine(early), early.constData());
        // The shortcuts' keys only prove something if keys arrive at all.
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("before the shortcuts " + why));

        // sway's defaults (Super+Return and Super+d open a window in the test
        // config) and mutter's: Super+Escape gives the shortcuts back to
        // mutter, and Alt+F4 right after it must still not close the program.
        const QStringList combos =
            sway_ ? QStringList{"super+2", "super+Return", "super+d", "super+f", "super+shift+q"}
                  : QStringList{"super+Page_Down", "alt+Tab", "super", "super+h", "super+Escape alt+F4"};
        const QString workspace = sway_ ? desk_->State()->workspace : QString();
        QStringList failures;
        for (const QString& keys : combos) {
            for (const QString& combo : keys.split(' '))
                QVERIFY2(desk_->Keys(combo), qPrintable("could not send " + combo));
            // Watched for a while: a window opened by a launcher comes late.
            QString fault;
            QDeadlineTimer deadline(600);
            while (fault.isEmpty() && !deadline.hasExpired() && p.Running()) {
                fault = DeskFault(p, workspace);
                QTest::qWait(30);
            }
            if (!p.Running())
                QFAIL(qPrintable(keys + " ended the program: " + Describe(p)));
            if (!fault.isEmpty()) {
                failures << keys + ": " + fault;
                desk_->Tidy(p.Pid());
            } else if (!sway_) {
                // No window list to read: the spacebar is what shows that
                // the program still has the keyboard.
                if (!PressesSpeak([&] { desk_->Keys("space"); }, &why)) {
                    failures << keys + ": afterwards " + why;
                    desk_->Tidy(p.Pid());
                }
            }
        }
        if (!PressesSpeak([&] { desk_->Keys("space"); }, &why))
            failures << "after the shortcuts " + why;
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The spacebar and a click on the card play it; Close ends the program.
    void spacebarClickAndClose()
    {
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("spacebar: " + why));
        QVERIFY2(PressesSpeak([&] { desk_->Click(Centre()); }, &why), qPrintable("click on the card: " + why));
        if (sway_) {
            const QColor close = Look().Client(at::kClose.center());
            QVERIFY2(Near(close, Qt::red, 40), qPrintable("no red Close at its place: " + close.name()));
        }
        const qint64 clicked = NowMs();
        QVERIFY(desk_->Click(CloseButton()));
        QVERIFY2(p.WaitForExit(3000), "still running 3 s after a click on Close");
        qInfo("ended %lld ms after the click on Close", NowMs() - clicked);
        QCOMPARE(p.ExitStatus(), QProcess::NormalExit);
        QCOMPARE(p.ExitCode(), 0);
    }

    // The screen is kept on while the cards advance by themselves, through
    // the compositor's idle inhibitor on the program's surface, and let go
    // when the parent switches the advance off.
    void idleInhibitedWhileAdvancing()
    {
        if (!sway_)
            QSKIP("only sway shows its window list here");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        auto inhibited = [&] {
            const auto desk = desk_->State();
            bool any = false;
            for (const Toplevel& v : desk ? desk->views : QVector<Toplevel>())
                any |= v.pid == p.Pid() && v.inhibitIdle;
            return any;
        };
        QVERIFY2(!inhibited(), "the screen is kept on with the timer off");
        // The timer's list: opened with a click, an item picked with the keys.
        const QPoint combo = PanelOrigin() + at::kTimerCombo.center();
        for (const auto& [key, on] : {std::pair{"Down", true}, std::pair{"Up", false}}) {
            QVERIFY(desk_->Click(combo));
            QTest::qWait(300);
            QVERIFY(desk_->Keys(key));
            QVERIFY(desk_->Keys("Return"));
            QDeadlineTimer deadline(2000);
            while (inhibited() != on && !deadline.hasExpired())
                QTest::qWait(50);
            QVERIFY2(inhibited() == on, on ? "not kept on 2 s after the timer was set to 1 second\n"
                                           : "still kept on 2 s after the timer was switched off\n");
        }
        QVERIFY(desk_->Click(CloseButton()));
        QVERIFY(p.WaitForExit(3000));
    }

    // A second start (a double-click on the menu entry) leaves the running
    // copy alone, as it is, and ends at once: one window, still playing.
    void secondStartLeavesOne()
    {
        if (!sway_)
            QSKIP("only sway shows its window list here");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        Program again;
        QVERIFY(again.Start());
        QVERIFY2(again.WaitForExit(3000), "a second copy was still running 3 s after its start");
        QCOMPARE(again.ExitCode(), 0);
        const QString fault = DeskFault(p, {});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("spacebar: " + why));
        QVERIFY(desk_->Click(CloseButton()));
        QVERIFY(p.WaitForExit(3000));
    }

    // A second monitor gets a black full-screen backdrop of its own; the
    // panel and the keyboard stay on the first, also when the parent started
    // it with the focus on the second. Near the end: sway 1.7 cannot unplug
    // an output it made.
    void secondOutputGetsBackdrop_data()
    {
        QTest::addColumn<bool>("focusOnSecond");
        QTest::newRow("focus on the first") << false;
        QTest::newRow("focus on the second") << true;
    }
    void secondOutputGetsBackdrop()
    {
        QFETCH(bool, focusOnSecond);
        if (!sway_)
            QSKIP("only sway's window list and screen are read here: mutter shows neither, weston has no window list");
        const QPoint secondCentre(Output().width() + Output().width() / 2, Output().height() / 2);
        if (!desk_->State()->outputs.values().contains(QRect(QPoint(Output().width(), 0), Output())))
            QVERIFY2(desk_->AddOutput(Output()), "sway made no second output");
        QVERIFY(desk_->FocusOutputAt(focusOnSecond ? secondCentre : Centre()));
        // With the focus the pointer goes there too (sway moves it), off the
        // output the panel is drawn on, which sway then no longer repaints
        // for the pointer's sake.
        const QPoint rest = PanelOrigin() + QPoint(at::kForm2Size.width() - 20, at::kForm2Size.height() - 12);
        desk_->RestPointerAt(focusOnSecond ? secondCentre : rest);
        Program p;
        p.KeepOutput();
        QVERIFY(p.Start());
        // The panel drawn on the first output within a second of sway
        // showing the program's window there (the start itself takes longer
        // on a loaded machine, and is no matter of outputs).
        qint64 shown = -1, drawn = -1;
        QString panel = QStringLiteral("never looked");
        QDeadlineTimer soon(5000);
        // Each moment taken as the look is asked for: the answer comes later.
        while (!soon.hasExpired() && p.Running()) {
            qint64 asked = NowMs();
            if (shown < 0)
                if (const auto desk = desk_->State())
                    for (const Toplevel& v : desk->views)
                        if (v.pid == p.Pid() && v.title == "Form1" && v.fullscreen && v.rect == desk->output)
                            shown = asked;
            asked = NowMs();
            if (Form2View(desk_->FirstOutputShot(), PanelOrigin()).PanelInView(&panel)) {
                drawn = asked;
                break;
            }
            QTest::qWait(10);
        }
        if (drawn < 0 || shown < 0 || drawn - shown > 1000)
            Keep(desk_->Screenshot(), "panel-late");
        QVERIFY2(drawn >= 0,
                 qPrintable("the panel was not drawn within 5 s: " + panel + '\n' + Describe(p, Errors(p))));
        if (shown < 0)
            shown = drawn;  // seen drawn at the first look
        QVERIFY2(
            drawn - shown <= 1000,
            qPrintable(QStringLiteral("the panel was drawn %1 ms after sway showed the window").arg(drawn - shown)));
        qInfo("panel drawn %lld ms after the start, %lld ms after sway showed the window", drawn - p.StartedAt(),
              drawn - shown);
        // The pointer back where it rests, out of the pictures to come.
        desk_->RestPointerAt(rest);
        QString why;
        QVERIFY2(audio_.Heard(p.StartedAt(), 3000), "no greeting within 3 s of start");
        QVERIFY2(audio_.WaitForQuiet(700, 8000), "the greeting did not end within 8 s");
        // Judged once it has drawn: until then sway shows its own grey there.
        QString fault;
        QRect second;
        QImage shot;
        QDeadlineTimer deadline(3000);
        do {
            const auto desk = desk_->State();
            QVERIFY(desk);
            fault = "no full-screen \"Backdrop\" of the program's on the second output\n" + desk->Describe();
            for (auto o = desk->outputs.cbegin(); o != desk->outputs.cend(); ++o)
                if (o.value() != desk->output)
                    second = o.value();
            for (const Toplevel& v : desk->views)
                if (v.pid == p.Pid() && v.title == "Backdrop" && v.fullscreen && v.rect == second)
                    fault.clear();
            if (fault.isEmpty()) {
                shot = desk_->Screenshot();
                if (const int lit = LitPixels(shot, second))
                    fault = QStringLiteral("%1 lit pixels on the second output, the colour %2 at its centre\n%3")
                                .arg(lit)
                                .arg(QColor(shot.pixel(second.center())).name(), desk->Describe());
            }
            if (fault.isEmpty())
                break;
            QTest::qWait(50);
        } while (!deadline.hasExpired());
        if (!fault.isEmpty())
            Keep(shot, "backdrop");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(DeskFault(p, {}).isEmpty(), qPrintable(DeskFault(p, {})));
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("spacebar: " + why));
        // Close, where it was drawn, ends it.
        QVERIFY(desk_->Click(CloseButton()));
        if (!p.WaitForExit(3000)) {
            Keep(desk_->Screenshot(), "close-missed");
            QFAIL(qPrintable("still running 3 s after a click on Close; " + Describe(p, Errors(p)) + '\n'
                             + desk_->State()->Describe()));
        }
        QVERIFY2(p.ExitStatus() == QProcess::NormalExit && p.ExitCode() == 0,
                 qPrintable(QStringLiteral("ended with status %1%2; it said:\n")
                                .arg(p.ExitCode())
                                .arg(p.ExitStatus() == QProcess::CrashExit ? " (crashed)" : "")
                            + QString::fromLocal8Bit(p.Errors())));
    }

    // An output plugged in while the program runs is covered black within a
    // second, though the pointer is elsewhere; the play goes on.
    void outputAddedWhileRunning()
    {
        if (!sway_)
            QSKIP("only sway makes outputs here");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        QRect added;
        QVERIFY2(desk_->AddOutput(Output(), &added), "sway made no output");
        const qint64 plugged = NowMs();
        QString fault = "never looked";
        QImage shot;
        qint64 black = -1;
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && p.Running()) {
            shot = desk_->Screenshot();
            const int lit = LitPixels(shot, added);
            fault = QStringLiteral("%1 lit pixels on the new output, %2 at its centre")
                        .arg(lit)
                        .arg(QColor(shot.pixel(added.center())).name());
            if (lit == 0) {
                black = NowMs() - plugged;
                break;
            }
            QTest::qWait(20);
        }
        VERIFY_RUNNING(p);
        if (black < 0 || black > 1000)
            Keep(shot, "added-output");
        QVERIFY2(black >= 0, qPrintable("3 s after it was plugged in: " + fault + '\n' + desk_->State()->Describe()));
        QVERIFY2(black <= 1000, qPrintable(QStringLiteral("black only %1 ms after it was plugged in").arg(black)));
        qInfo("the new output black %lld ms after it was plugged in", black);
        QString panel;
        QVERIFY2(Look().PanelInView(&panel), qPrintable(panel));
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("spacebar: " + why));
        QVERIFY(desk_->Click(CloseButton()));
        QVERIFY(p.WaitForExit(3000));
    }

    // The first output's scale goes from 1 to 2 while the program runs: the
    // main window is laid out again for the output's new size and drawn at
    // its new scale, as sharp as at a fresh start there, and the card shown
    // stays.
    void scaleChangeRedrawsSharp()
    {
        if (!sway_)
            QSKIP("only sway changes an output's scale here");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        // A press shows the first card, "1", where the start showed "1 2 3".
        QVERIFY(audio_.WaitForQuiet(500, 5000));
        QVERIFY2(CardChanges([&] { desk_->Keys("space"); }, 1500), "the first press showed no card");

        constexpr double kScale = 2;
        QVERIFY2(desk_->SetScale(kScale), "sway did not take the scale");
        struct Back {
            Compositor* desk;
            ~Back() { desk->SetScale(1); }
        } back{desk_.get()};
        const qint64 changed = NowMs();
        const Fitted fitted = FittedAt(kScale);
        const QRect form2(fitted.Pixel(QPoint(), kScale),
                          fitted.Pixel(QPoint(at::kForm2Size.width(), at::kForm2Size.height()), kScale));
        auto drawn = [&](QImage* shot, int withinMs) {
            QString fault = "never looked";
            QDeadlineTimer deadline(withinMs);
            while (!deadline.hasExpired()) {
                *shot = desk_->FirstOutputShot();
                fault = FittedFault(*shot, fitted, kScale);
                if (fault.isEmpty())
                    break;
                QTest::qWait(50);
            }
            return fault;
        };
        QImage after;
        QString fault = drawn(&after, 3000);
        VERIFY_RUNNING(p);
        if (!fault.isEmpty())
            Keep(after, "scale-changed");
        QVERIFY2(fault.isEmpty(), qPrintable("3 s after the scale changed: " + fault));
        const qint64 took = NowMs() - changed;
        // Sharp once it is drawn whole: a blurry first picture may come before.
        int sharpAfter = 0;
        QDeadlineTimer settle(2000);
        do {
            after = desk_->FirstOutputShot();
            sharpAfter = SharpBlocks(after, form2);
            if (sharpAfter > 0)
                break;
            QTest::qWait(100);
        } while (!settle.hasExpired());
        // The play is where it was: the card still shows "1", narrower than
        // the "1 2 3" of a start (measured below at the same scale).
        const QRect face(fitted.Pixel(at::kCardFace.topLeft(), kScale),
                         fitted.Pixel(at::kCardFace.bottomRight(), kScale));
        const int inkAfter = InkWidth(after, face);
        QVERIFY(desk_->Click(fitted.Logical(at::kClose.center())));
        QVERIFY2(p.WaitForExit(3000), "Close at its new place did not end it");

        // The same at a fresh start on the output at scale 2.
        Program fresh;
        QVERIFY(fresh.Start());
        QImage start;
        fault = drawn(&start, 8000);
        QVERIFY2(fault.isEmpty(), qPrintable("a fresh start at scale 2: " + fault));
        QTest::qWait(300);
        start = desk_->FirstOutputShot();
        const int sharpFresh = SharpBlocks(start, form2);
        const int inkFresh = InkWidth(start, face);
        QVERIFY(desk_->Click(fitted.Logical(at::kClose.center())));
        QVERIFY(fresh.WaitForExit(3000));
        qInfo("redrawn %lld ms after the scale changed; sharp 2x2 blocks %d per mille after the change, %d at a "
              "fresh start; the card's ink %d pixels wide after the change, %d at a fresh start",
              took, sharpAfter, sharpFresh, inkAfter, inkFresh);
        if (sharpAfter * 4 < sharpFresh * 3) {
            Keep(after, "scale-changed-blurry");
            Keep(start, "scale-fresh");
        }
        QVERIFY2(inkAfter > 0 && inkAfter * 2 < inkFresh,
                 qPrintable(QStringLiteral("the card's ink %1 pixels wide after the change, %2 at a fresh start: the "
                                           "play started over")
                                .arg(inkAfter)
                                .arg(inkFresh)));
        QVERIFY2(sharpFresh > 20, qPrintable(QStringLiteral("a fresh start has %1 sharp blocks").arg(sharpFresh)));
        QVERIFY2(sharpAfter * 4 >= sharpFresh * 3,
                 qPrintable(QStringLiteral("%1 per mille sharp blocks after the change, %2 at a fresh start")
                                .arg(sharpAfter)
                                .arg(sharpFresh)));
    }

    // A compositor that will not hand its shortcuts over: the parent is told
    // on the screen, above the panel, and on standard error, until it does
    // after all. Last on sway, since sway cannot take back the rule it is
    // given: a program started after it is refused too, and (measured) its
    // clicks and keys then go astray once a second output is there.
    void refusedInhibitorShowsNotice()
    {
        if (!sway_)
            QSKIP("only sway is made to refuse an inhibitor here: mutter grants every one, weston offers none");
        QVERIFY2(desk_->RefuseInhibitors(), "sway did not take the rule");
        Program p;
        p.KeepOutput();
        QVERIFY(p.Start());
        QByteArray errors;
        QImage shot;
        QString fault;
        QDeadlineTimer deadline(4000);
        while (!deadline.hasExpired() && p.Running()) {
            errors += p.Errors();
            shot = desk_->Screenshot();
            // Bright text on black: sway's own grey where no window is would
            // light the strip as well.
            const int bright = LitPixels(shot, TopStrip(), 150);
            const int lit = LitPixels(shot, TopStrip());
            fault = DeskFault(p, {});
            if (fault.isEmpty() && (bright < 200 || lit > TopStrip().width() * TopStrip().height() / 2))
                fault =
                    QStringLiteral("no notice in the top strip: %1 bright pixels, %2 not black").arg(bright).arg(lit);
            if (fault.isEmpty() && !HasNoticeLine(errors))
                fault = "no 'quibbet: ... shortcuts' line on stderr:\n" + errors;
            if (fault.isEmpty())
                break;
            QTest::qWait(50);
        }
        VERIFY_RUNNING(p);
        if (!fault.isEmpty())
            Keep(shot, "no-notice");
        QVERIFY2(fault.isEmpty(), qPrintable("4 s after start: " + fault));

        // With the keys not held, sway's own full-screen toggle gets through:
        // the one surface is made full-screen again at once.
        QVERIFY(desk_->Keys("super+f"));
        QString fullFault = "still not full-screen";
        QDeadlineTimer whole(1500);
        while (!whole.hasExpired() && p.Running()) {
            QTest::qWait(50);
            fullFault = DeskFault(p, {});
            if (fullFault.isEmpty())
                break;
        }
        VERIFY_RUNNING(p);
        QVERIFY2(fullFault.isEmpty(), qPrintable("1.5 s after Super+f with the keys not held: " + fullFault));

        // The parent allows it after all: the notice goes once the inhibitor is active.
        QVERIFY2(desk_->GrantInhibitors(),
                 qPrintable("sway found no inhibitor of the program's to let through\n" + desk_->State()->Describe()));
        int lit = 0;
        QDeadlineTimer gone(2000);
        while (!gone.hasExpired() && p.Running()) {
            shot = desk_->Screenshot();
            lit = LitPixels(shot, TopStrip());
            if (lit == 0)
                break;
            QTest::qWait(50);
        }
        VERIFY_RUNNING(p);
        if (lit != 0)
            Keep(shot, "notice-stays");
        QVERIFY2(lit == 0, qPrintable(QStringLiteral("%1 lit pixels in the top strip 2 s after the inhibitor was "
                                                     "let through")
                                          .arg(lit)));
    }

    // weston offers no shortcuts inhibitor: the program runs natively all
    // the same (DISPLAY is set; through XWayland weston left the main window
    // unshown under its panel), the panel centred over weston's panel, the
    // parent's notice above it and on stderr; keys and Close work.
    void westonNativePanelAndNotice()
    {
        if (!weston_)
            QSKIP("weston only");
        Program p;
        p.KeepOutput();
        QVERIFY(p.Start());
        QByteArray errors;
        QImage shot;
        QString fault = "never looked";
        QDeadlineTimer deadline(4000);
        while (!deadline.hasExpired() && p.Running()) {
            errors += p.Errors();
            shot = desk_->Screenshot();
            QString panel;
            const int bright = LitPixels(shot, TopStrip(), 150);
            if (!Form2View(shot, PanelOrigin()).PanelInView(&panel))
                fault = "panel not in view: " + panel;
            else if (bright < 200)
                fault = QStringLiteral("no notice in the top strip: %1 bright pixels").arg(bright);
            else if (!HasNoticeLine(errors))
                fault = "no 'quibbet: ... shortcuts' line on stderr:\n" + errors;
            else
                fault.clear();
            if (fault.isEmpty())
                break;
            QTest::qWait(100);
        }
        VERIFY_RUNNING(p);
        if (!fault.isEmpty())
            Keep(shot, "weston");
        QVERIFY2(fault.isEmpty(), qPrintable("4 s after start: " + fault));
        // Natively: no window of the program on the X server.
        const QByteArray xWindows = Run(QStringLiteral("xwininfo"), {"-root", "-tree"});
        QVERIFY2(!xWindows.contains("\"Form1\"") && !xWindows.contains("\"Form2\""), xWindows.constData());
        QVERIFY2(audio_.Heard(p.StartedAt(), 3000), "no greeting within 3 s of start");
        QVERIFY(audio_.WaitForQuiet(700, 8000));
        QString why;
        QVERIFY2(PressesSpeak([&] { desk_->Keys("space"); }, &why), qPrintable("spacebar: " + why));
        QVERIFY(desk_->Click(CloseButton()));
        QVERIFY2(p.WaitForExit(3000), "still running 3 s after a click on Close");
        QCOMPARE(p.ExitCode(), 0);
    }

    // The output the panel is on is unplugged while the program runs: the
    // panel comes up full-screen on the remaining output, centred, and the
    // play goes on where it was. Last: the output stays gone.
    void outputRemovedKeepsPanelAndPlay()
    {
        if (!weston_)
            QSKIP("headless sway 1.7 cannot unplug or disable an output, mutter has no more than one here");
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
        // The first press shows a card (X's keys reach weston late on a loaded
        // machine, and may repeat there: whether it spoke is not judged here).
        QVERIFY(audio_.WaitForQuiet(500, 5000));
        QVERIFY2(CardChanges([&] { desk_->Keys("space"); }, 1500), "the first press showed no card");
        QVERIFY(audio_.WaitForQuiet(500, 5000));
        const QPoint shift(Output().width(), 0);  // the remaining output, on the X screen
        desk_->RestPointerAt(PanelOrigin() + shift + QPoint(at::kForm2Size.width() - 20, at::kForm2Size.height() - 12));
        QVERIFY2(desk_->RemoveOutput(0), "the first output could not be unplugged");
        QString fault = "never looked";
        QImage shot;
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && p.Running()) {
            shot = desk_->Screenshot();
            QString panel;
            fault = Form2View(shot, PanelOrigin() + shift).PanelInView(&panel) ? QString() : panel;
            if (fault.isEmpty())
                fault = LitPixels(shot, QRect(shift, QSize(Output().width(), 40))) > Output().width() * 20
                            ? QStringLiteral("the remaining output's top edge is not black: not full-screen")
                            : QString();
            if (fault.isEmpty())
                break;
            QTest::qWait(100);
        }
        VERIFY_RUNNING(p);
        if (!fault.isEmpty())
            Keep(shot, "output-removed");
        QVERIFY2(fault.isEmpty(), qPrintable("3 s after the first output went: " + fault));
        const qint64 second = NowMs();
        QVERIFY(desk_->Keys("space"));
        QVERIFY2(audio_.Heard(second, 1500), "the press after the output went was not heard: the play started over");
        // Not Close: weston 10's X11 backend, an output gone, puts the pointer
        // at the remaining output's left edge whatever X says (measured with
        // its own cursor), so no click lands where it is aimed.
        p.Kill();
    }

    void cleanupTestCase()
    {
        load_.reset();
        audio_.Stop();
        desk_.reset();
    }
};

QTEST_GUILESS_MAIN(WaylandTest)
#include "wayland_test.moc"
