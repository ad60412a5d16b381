// The lock on a Wayland desktop: the real program on a headless sway or
// mutter (run_wayland.sh starts them), keys sent through the compositor's own
// input so that its shortcuts see them, what the compositor shows read from
// its window list and screenshots, and the voice heard at the sound server.
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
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
            QSKIP("mutter shows neither its window list nor the screen here");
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
            QSKIP("mutter shows no window list here");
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
            QSKIP("mutter shows no window list here");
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

    // A compositor that will not hand its shortcuts over: the parent is told
    // on the screen, above the panel, and on standard error, until it does
    // after all. Near the end, since sway cannot take back the rule it is
    // given: the test after it sees the notice too, above the panel.
    void refusedInhibitorShowsNotice()
    {
        if (!sway_)
            QSKIP("mutter grants every inhibitor and shows no screen here");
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
            QSKIP("mutter shows neither its window list nor the screen here");
        const QPoint secondCentre(Output().width() + Output().width() / 2, Output().height() / 2);
        if (!desk_->State()->outputs.values().contains(QRect(QPoint(Output().width(), 0), Output())))
            QVERIFY2(desk_->AddOutput(Output()), "sway made no second output");
        QVERIFY(desk_->FocusOutputAt(focusOnSecond ? secondCentre : Centre()));
        Program p;
        QString why;
        QVERIFY2(Ready(p, &why), qPrintable(why));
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
