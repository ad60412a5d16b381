#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "app/backdrops.h"
#include "app/form1.h"
#include "app/form2.h"
#include "support/recording_voice.h"

// A toddler also clicks: whatever a stray click leaves behind, the spacebar
// alone plays again, and a name a parent was typing is kept for "Set Name".
// On two screens, so that the second one has a backdrop of its own; the
// program as it runs with two windows (X11) and with the main window drawn
// inside its backdrop (Wayland).
namespace {

// Notes, with every text handed to it, which control had the keyboard then.
class FocusNotingVoice : public speech::Voice {
public:
    explicit FocusNotingVoice(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}
    void Speak(std::string_view text) override
    {
        const QWidget* focus = QApplication::focusWidget();
        *log_ << QString::fromUtf8(text.data(), qsizetype(text.size())) + " @"
                     + (focus ? focus->objectName() : QStringLiteral("-"));
    }

private:
    std::shared_ptr<QStringList> log_;
};

struct Desktop {
    explicit Desktop(bool oneSurface, app::Form2::VoiceFactory voice = {})
    {
        auto [factory, spoken] = RecordingVoice::Factory();
        log = spoken;
        if (voice)
            factory = voice;
        form1 = new app::Form1([this, oneSurface, factory = factory](app::Form1& backdrop) {
            form2 = new app::Form2(factory, 200);
            form2->SetBackdrop(&backdrop, oneSurface);
            return form2.data();
        });
        covers = new app::Backdrops(form1);
        form1->Show();
        QTRY_COMPARE(QApplication::focusWidget(), C().cmdNumbersx);
        QTRY_COMPARE(covers->Count(), 1);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Backdrop") && w->isVisible())
                cover = static_cast<ui::Form*>(w);
        QVERIFY(cover && QTest::qWaitForWindowExposed(cover));
        log->clear();
    }
    // As Close ends the run: the main window, then the backdrop.
    ~Desktop()
    {
        if (form2 && form2->IsLoaded())
            form2->Unload();
        if (form1 && form1->IsLoaded())
            form1->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const ui::Form2Controls& C() const { return form2->Controls(); }

    // Keys go to the main window, which holds the keyboard; an open pop-up
    // takes them from there.
    void Key(Qt::Key key) const
    {
        QTest::keyPress(form2->window()->windowHandle(), key);
        QTest::keyRelease(form2->window()->windowHandle(), key);
    }
    void Spacebar() const { Key(Qt::Key_Space); }

    // The press and the release of a click go separately, as from a mouse: a
    // press that closes a pop-up comes back to what lies under it later.
    void Press(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) const
    {
        QWindow* window = widget->window()->windowHandle();
        QTest::mousePress(window, button, {}, widget->mapTo(widget->window(), at));
        QCoreApplication::processEvents();
    }
    void Release(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) const
    {
        QWindow* window = widget->window()->windowHandle();
        QTest::mouseRelease(window, button, {}, widget->mapTo(widget->window(), at));
        QCoreApplication::processEvents();
    }
    void Click(QWidget* widget, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton) const
    {
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        Press(widget, at, button);
        Release(widget, at, button);
    }

    QStringList Spoken() const
    {
        QStringList texts;
        for (const std::string& text : *log)
            texts << QString::fromStdString(text);
        return texts;
    }

    std::shared_ptr<RecordingVoice::Log> log;
    QPointer<app::Form2> form2;
    QPointer<app::Form1> form1;
    QPointer<ui::Form> cover;
    app::Backdrops* covers = nullptr;
};

// Where a stray click lands.
enum class Spot { Backdrop, OtherScreen, Panel, SettingsFrame, Card, Title, Margin };

}  // namespace

Q_DECLARE_METATYPE(Spot)

namespace {

void ClickOn(const Desktop& d, Spot spot)
{
    const ui::Form2Controls& c = d.C();
    switch (spot) {
    case Spot::Backdrop: d.Click(d.form1, QPoint(5, 5)); break;
    case Spot::OtherScreen: d.Click(d.cover, QPoint(40, 40)); break;
    case Spot::Panel: d.Click(c.Frame1, QPoint(40, 300)); break;
    case Spot::SettingsFrame: d.Click(c.FrameSetMax, QPoint(c.FrameSetMax->width() - 10, 30)); break;
    case Spot::Card: d.Click(c.lblPress, QPoint(140, 200)); break;
    case Spot::Title: d.Click(c.lblTitle); break;
    case Spot::Margin: d.Click(d.form2, QPoint(10, 400)); break;
    }
}

// A drop-down list opened by a click on its box.
void OpenList(const Desktop& d, ui::ComboBox* combo)
{
    d.Click(combo);
    QTRY_VERIFY(combo->view()->isVisible());
}

// The name box's context menu, opened by a right click on it.
QMenu* OpenMenu(const Desktop& d)
{
    d.Click(d.C().Text1, d.C().Text1->rect().center(), Qt::RightButton);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The spacebar alone, twice: one press shows the next card, the other says
// it, whichever of the two steps the stray action left the deck on.
void SpacebarPlays(const Desktop& d, const QString& phrase)
{
    const QString before = d.C().lblNumberLetter->Caption();
    const qsizetype said = d.Spoken().size();
    d.Spacebar();
    d.Spacebar();
    QVERIFY2(d.C().lblNumberLetter->Caption() != before, "the card did not change");
    QCOMPARE(d.Spoken().mid(said), QStringList{phrase});
}

}  // namespace

class StrayClickTest : public QObject {
    Q_OBJECT

private slots:
    void strayActionLeavesTheSpacebarPlaying_data()
    {
        QTest::addColumn<bool>("oneSurface");
        QTest::addColumn<QString>("action");
        const QStringList actions = {
            "max number list, closed by a click on the backdrop",
            "max number list, closed by a click on the other screen",
            "max number list, closed by Escape",
            "max number list, closed by a click on the title",
            "max number list, closed by a click on the card",
            "timer list, closed by a click on the backdrop",
            "timer list, closed by Escape",
            "timer list, closed by a click on the title",
            "a click in the name box",
            "name box menu, closed by Escape",
            "name box menu, closed by a click on the title",
            "name box menu, closed by a click on the backdrop",
            "name box menu, Select All chosen",
        };
        for (bool oneSurface : {false, true})
            for (const QString& action : actions)
                QTest::newRow(qPrintable((oneSurface ? "one surface: " : "two windows: ") + action))
                    << oneSurface << action;
    }
    void strayActionLeavesTheSpacebarPlaying()
    {
        QFETCH(bool, oneSurface);
        QFETCH(QString, action);
        Desktop d(oneSurface);
        const ui::Form2Controls& c = d.C();
        const QString closer = action.section(", ", 1);
        if (action.startsWith("max number") || action.startsWith("timer")) {
            ui::ComboBox* combo = action.startsWith("max") ? c.comboSetMaxNum : c.comboSetTimer;
            QSignalSpy picks(combo, &ui::ComboBox::Click);
            OpenList(d, combo);
            if (closer == "closed by Escape")
                QTest::keyClick(combo->view(), Qt::Key_Escape);
            else if (closer.endsWith("backdrop"))
                ClickOn(d, Spot::Backdrop);
            else if (closer.endsWith("other screen"))
                ClickOn(d, Spot::OtherScreen);
            else if (closer.endsWith("title"))
                ClickOn(d, Spot::Title);
            else
                ClickOn(d, Spot::Card);
            QTRY_VERIFY(!combo->view()->isVisible());
            QCOMPARE(picks.count(), 0);
        } else if (action == "a click in the name box") {
            d.Click(c.Text1);
            QCOMPARE(QApplication::focusWidget(), c.Text1);
            QCOMPARE(c.Text1->Text(), QString());
        } else {
            // A name begun, so that only the menu's closing can give the
            // spacebar back.
            d.Click(c.Text1);
            QTest::keyClicks(c.Text1, QStringLiteral("Anna"));
            QSignalSpy closed(c.Text1, &ui::TextBox::MenuClosed);
            QMenu* menu = OpenMenu(d);
            QVERIFY(menu);
            QTRY_VERIFY(menu->isVisible());
            if (closer == "closed by Escape") {
                QTest::keyClick(menu, Qt::Key_Escape);
            } else if (closer.endsWith("title")) {
                ClickOn(d, Spot::Title);
            } else if (closer.endsWith("backdrop")) {
                ClickOn(d, Spot::Backdrop);
            } else {
                QAction* all = nullptr;
                for (QAction* a : menu->actions())
                    if (a->text().contains("Select All"))
                        all = a;
                QVERIFY(all);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(all).center());
            }
            QTRY_COMPARE(closed.count(), 1);
        }
        SpacebarPlays(d, QStringLiteral(" 1"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        const QString name = action.startsWith("name box menu") ? "Anna"
                             : action.contains("name box")      ? ""
                                                                : "your name";
        QCOMPARE(c.Text1->Text(), name);
    }

    // A parent was typing a name, spaces in it, when a child clicked: the
    // spacebar plays again, and the name is still there for "Set Name".
    void clickAsideGivesTheSpacebarBackAndKeepsTheName_data()
    {
        QTest::addColumn<bool>("oneSurface");
        QTest::addColumn<Spot>("spot");
        QTest::addColumn<QString>("heard");
        for (bool oneSurface : {false, true}) {
            const QString mode = oneSurface ? "one surface: " : "two windows: ";
            QTest::newRow(qPrintable(mode + "the backdrop")) << oneSurface << Spot::Backdrop << " 1";
            QTest::newRow(qPrintable(mode + "the other screen's backdrop")) << oneSurface << Spot::OtherScreen << " 1";
            QTest::newRow(qPrintable(mode + "the grey panel")) << oneSurface << Spot::Panel << " 1";
            QTest::newRow(qPrintable(mode + "a settings frame")) << oneSurface << Spot::SettingsFrame << " 1";
            QTest::newRow(qPrintable(mode + "the black margin")) << oneSurface << Spot::Margin << " 1";
            // The card's own press shows 1: the spacebar says it, then shows 2.
            QTest::newRow(qPrintable(mode + "the card")) << oneSurface << Spot::Card << " 1";
        }
    }
    void clickAsideGivesTheSpacebarBackAndKeepsTheName()
    {
        QFETCH(bool, oneSurface);
        QFETCH(Spot, spot);
        QFETCH(QString, heard);
        Desktop d(oneSurface);
        const ui::Form2Controls& c = d.C();
        d.Click(c.Text1);
        QTest::keyClicks(c.Text1, QStringLiteral("Anna Lee"));
        QCOMPARE(c.Text1->Text(), QStringLiteral("Anna Lee"));
        // Once a name is begun, the spacebar types into it.
        d.Spacebar();
        QCOMPARE(c.Text1->Text(), QStringLiteral("Anna Lee "));
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1 2 3"));
        ClickOn(d, spot);
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        SpacebarPlays(d, heard);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(c.Text1->Text(), QStringLiteral("Anna Lee "));
        d.Click(c.cmdSetName);
        QCOMPARE(d.Spoken().last(), QStringLiteral("hello, Anna Lee "));
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
    }

    // The name box is the parent's while the parent is there: a click gives
    // it the keyboard, typing types, and a pick from its menu (paste) lands
    // in it; only the menu's closing hands the keyboard back.
    void nameBoxStillTakesTheParentsTyping()
    {
        Desktop d(false);
        const ui::Form2Controls& c = d.C();
        d.Click(c.Text1);
        QCOMPARE(QApplication::focusWidget(), c.Text1);
        for (Qt::Key key : {Qt::Key_A, Qt::Key_N, Qt::Key_N, Qt::Key_A, Qt::Key_Space, Qt::Key_B})
            d.Key(key);
        QCOMPARE(c.Text1->Text(), QStringLiteral("anna b"));
        QCOMPARE(d.form2->State().settings.childName, std::string("anna b"));
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1 2 3"));
        QVERIFY(d.Spoken().isEmpty());
    }

    // A letter or number card that a timer tick shows leaves the keyboard
    // where it is: a parent typing a name goes on typing. Only a click on
    // the card hands the keyboard back.
    void timerTicksLeaveTheParentTyping()
    {
        Desktop d(false);
        const ui::Form2Controls& c = d.C();
        d.Click(c.cmdLetters);
        d.Click(c.Text1);
        QTest::keyClicks(c.Text1, QStringLiteral("Jo"));
        emit c.Timer1->Timer();
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("A"));
        QCOMPARE(QApplication::focusWidget(), c.Text1);
        d.Spacebar();
        QCOMPARE(c.Text1->Text(), QStringLiteral("Jo "));
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("A"));
    }

    // Each handled setting still hands its confirmation to the voice where
    // its own steps put it: a drop-down's after its pick, before the keyboard
    // goes back to the deck (the list's closing comes after both), a list
    // box's after the keyboard has gone back.
    void settingsKeepTheirOrderOfSpeechAndFocus()
    {
        auto heard = std::make_shared<QStringList>();
        Desktop d(false, [heard] { return std::make_unique<FocusNotingVoice>(heard); });
        const ui::Form2Controls& c = d.C();
        heard->clear();
        OpenList(d, c.comboSetMaxNum);
        QTest::keyClick(c.comboSetMaxNum->view(), Qt::Key_Up);
        QTest::keyClick(c.comboSetMaxNum->view(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        d.Click(c.ListOrder->viewport(), c.ListOrder->visualItemRect(c.ListOrder->item(1)).center());
        QCOMPARE(*heard, (QStringList{"max number now set to 9 @comboSetMaxNum", "random order @cmdNumbersx"}));
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
    }

    // A pick from a list still speaks its confirmation once, then hands the
    // keyboard back; the list's closing adds nothing to it.
    void pickFromAListIsConfirmedOnce()
    {
        Desktop d(false);
        const ui::Form2Controls& c = d.C();
        d.Click(c.cmdShapes);
        d.log->clear();
        OpenList(d, c.comboSetMaxNum);
        QSignalSpy closed(c.comboSetMaxNum, &ui::ComboBox::CloseUp);
        QTest::keyClick(c.comboSetMaxNum->view(), Qt::Key_Down);
        QTest::keyClick(c.comboSetMaxNum->view(), Qt::Key_Return);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(d.Spoken(), QStringList{"max number now set to 11"});
        QCOMPARE(QApplication::focusWidget(), c.cmdShapesx);
        d.Spacebar();
        QVERIFY(c.imgSquare->isVisible());
    }

    // Escape and the spacebar in one go, the spacebar handled before anything
    // the closing list queued: it plays, and does not open the list again.
    void spacebarRightAfterTheListClosesPlays()
    {
        Desktop d(false);
        const ui::Form2Controls& c = d.C();
        OpenList(d, c.comboSetTimer);
        QTest::keyClick(c.comboSetTimer->view(), Qt::Key_Escape);
        QVERIFY(!c.comboSetTimer->view()->isVisible());
        d.Spacebar();  // no event loop pass between the two
        QVERIFY(!c.comboSetTimer->view()->isVisible());
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
    }
};

QTEST_MAIN(StrayClickTest)
#include "stray_click_test.moc"
