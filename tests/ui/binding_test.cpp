/*
 * Drives the ui controls through real widgets and input events to pin down their signals. ListBox
 * and ComboBox raise Click once for every pick, whether by mouse, key or code. Labels, frames and
 * images take clicks that would otherwise reach their Form. TextBox, TimerControl and
 * CommandButton report changes, ticks and key releases, and a Form loads on its first Show and
 * refuses a window-system close.
 */
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>

#include "support/send_key.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/form.h"
#include "ui/timer.h"

using namespace ui;

namespace {

// The centre of the row's rectangle in viewport coordinates, which is where the clicks below are
// sent.
QPoint RowCentre(QListWidget* list, int row) { return list->visualItemRect(list->item(row)).center(); }

}  // namespace

class BindingTest : public QObject {
    Q_OBJECT

private slots:
    // The five stand-in fonts are registered from the executable's own data,
    // not found among the machine's fonts (which may hold the same families).
    void embeddedFontsRegistered()
    {
        // Application font ids are numbered from 0, so scanning 0 to 5 covers five fonts and shows
        // there is no sixth.
        LoadFonts();
        QStringList families;
        for (int id = 0; id < 6; ++id)
            families += QFontDatabase::applicationFontFamilies(id);
        QCOMPARE(families.size(), 5);
        QCOMPARE(families.count(kComic), 2);  // regular and bold
        QCOMPARE(families.count(kSans), 2);
        QCOMPARE(families.count(kSerif), 1);  // bold alone: the hints are its only text
    }

    void listRaisesOneClickForEveryPick()
    {
        QWidget window;
        ListBox list({"on", "off"}, &window);
        list.resize(120, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(&list, &ListBox::Click);

        // Clicks go to the viewport, the widget that receives the list's mouse events.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, RowCentre(&list, 1));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list.ListIndex(), 1);

        // A re-pick of the selected item is a pick too.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, RowCentre(&list, 1));
        QCOMPARE(clicks.count(), 2);

        // Ctrl+click would clear a selection; the list keeps its item.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(&list, 1));
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(list.ListIndex(), 1);

        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Up);
        QCOMPARE(clicks.count(), 4);
        QCOMPARE(list.ListIndex(), 0);
        QTest::keyClick(&list, Qt::Key_Up);  // already at the top: no pick
        QCOMPARE(clicks.count(), 4);
        // Ctrl+Space would toggle the current item off in a plain list, but the index stays at 0.
        QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(list.ListIndex(), 0);
        // Return is not a pick, so the count stays at 4.
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(clicks.count(), 4);
    }

    void selectionFromCodeRaisesOneClickBeforeItReturns()
    {
        ListBox list({"in order", "random"}, nullptr);
        int clicksSeen = 0;
        int indexSeen = -1;
        // A direct connection: the handler runs inside SetSelected, so the counters are already
        // updated when it returns, and ListIndex already gives the new item.
        connect(&list, &ListBox::Click, [&] {
            ++clicksSeen;
            indexSeen = list.ListIndex();
        });
        list.SetSelected(0);
        QCOMPARE(clicksSeen, 1);
        QCOMPARE(indexSeen, 0);
        list.SetSelected(0);  // the same item again still raises its click
        QCOMPARE(clicksSeen, 2);

        ComboBox combo({"off", "1", "2"}, nullptr);
        int comboClicks = 0;
        connect(&combo, &ComboBox::Click, [&] {
            ++comboClicks;
            indexSeen = combo.ListIndex();
        });
        // A fresh combo has no item chosen.
        QCOMPARE(combo.ListIndex(), -1);
        combo.SetListIndex(0);
        QCOMPARE(comboClicks, 1);
        QCOMPARE(indexSeen, 0);
        combo.SetListIndex(0);
        QCOMPARE(comboClicks, 2);
    }

    void comboRaisesOneClickForEveryUserPick()
    {
        QWidget window;
        ComboBox combo({"off", "1", "2", "3"}, &window);
        combo.resize(80, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Chosen before the spy exists, so this click is not counted below.
        combo.SetListIndex(0);
        QSignalSpy clicks(&combo, &ComboBox::Click);

        combo.setFocus();
        // Down moves to the next item and counts as a pick.
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(combo.ListIndex(), 1);

        for (int row : {2, 2}) {  // a new item, then the same item again
            const int before = clicks.count();
            combo.showPopup();
            QAbstractItemView* view = combo.view();
            // The popup opens and closes asynchronously, so both are waited for.
            QTRY_VERIFY(view->isVisible());
            const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTRY_VERIFY(!view->isVisible());
            QCOMPARE(clicks.count(), before + 1);
            QCOMPARE(combo.ListIndex(), row);
        }
    }

    void labelTakesClicksInItsWholeRectangleAndKeepsThemFromTheForm()
    {
        Form form(QStringLiteral("Form2"));
        form.resize(300, 200);
        Label empty(QString(), &form);
        // The label spans x 10 to 109 and y 10 to 89, so the clicks at (11, 11) and (108, 88) hit
        // two opposite corners of the empty label.
        empty.setGeometry(10, 10, 100, 80);
        Label text(QStringLiteral("x"), &form);
        // The label spans x 150 to 249, so (248, 88) is just inside its far corner.
        text.setGeometry(150, 10, 100, 80);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy formClicks(&form, &Form::Click);
        QSignalSpy emptyClicks(&empty, &Label::Click);
        QSignalSpy textClicks(&text, &Label::Click);

        // Through the window, so the toolkit's own hit testing decides.
        QWindow* window = form.windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(11, 11));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(108, 88));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(248, 88));
        QCOMPARE(emptyClicks.count(), 2);
        QCOMPARE(textClicks.count(), 1);
        QCOMPARE(formClicks.count(), 0);

        // (280, 150) lies outside both labels, on the form itself.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(280, 150));
        QCOMPARE(formClicks.count(), 1);
        // Unload is the way out of a loaded form, since a close request is refused, as a later
        // test shows.
        form.Unload();
    }

    void frameAndPicturesKeepClicksFromTheForm()
    {
        Form form(QStringLiteral("Form2"));
        form.resize(300, 200);
        Frame frame(QStringLiteral("Frame1"), Qt::lightGray, false, &form);
        frame.setGeometry(0, 0, 200, 200);
        Image image(&frame);
        image.SetPicture(pictures::Id::Plus2);
        // The image sits at (10, 10) inside the frame, so (15, 15) is aimed at the image and (100,
        // 100) at the frame alone.
        image.move(10, 10);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy formClicks(&form, &Form::Click);
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(15, 15));
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(formClicks.count(), 0);
        form.Unload();
    }

    void textBoxRaisesChangeOnEveryChangeAndClickOnAClick()
    {
        QWidget window;
        TextBox box(QStringLiteral("your name"), &window);
        box.resize(200, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy changes(&box, &TextBox::Change);
        QSignalSpy clicks(&box, &TextBox::Click);
        // Emptying the text counts as one change, whatever the box held before.
        box.SetText(QString());
        QCOMPARE(changes.count(), 1);
        QTest::keyClicks(&box, QStringLiteral("Zo"));
        // A press with no key code and only text, as an input method sends it; it is one more
        // change, making four with the two typed letters.
        QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ë"));
        QApplication::sendEvent(&box, &umlaut);
        QCOMPARE(changes.count(), 4);
        QCOMPARE(box.Text(), QStringLiteral("Zoë"));
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    void timerWithIntervalZeroNeverTicks()
    {
        TimerControl timer;
        QSignalSpy ticks(&timer, &TimerControl::Timer);
        QVERIFY(timer.Enabled());
        QCOMPARE(timer.Interval(), 0);
        QVERIFY(!timer.IsTicking());
        // Spins the event loop many times to give a zero-interval timer every chance to fire.
        for (int i = 0; i < 1000; ++i)
            DoEvents();
        QCOMPARE(ticks.count(), 0);

        timer.SetInterval(20);
        QVERIFY(timer.IsTicking());
        // QTRY_VERIFY waits for the count, so at least two ticks show that the timer repeats.
        QTRY_VERIFY(ticks.count() >= 2);
        timer.SetEnabled(false);
        QVERIFY(!timer.IsTicking());
        timer.SetEnabled(true);
        // Re-enabled but with interval 0, so the timer must stay stopped.
        timer.SetInterval(0);
        QVERIFY(!timer.IsTicking());
    }

    void heldKeyGivesOneKeyUpOnTheFinalRelease()
    {
        CommandButton button(QStringLiteral("x"), nullptr);
        QSignalSpy keyUps(&button, &CommandButton::KeyUp);
        QSignalSpy clicks(&button, &CommandButton::Click);
        // A first press, then five release and press pairs flagged true for a held key, then a
        // last release flagged false.
        SendKey(&button, QEvent::KeyPress, Qt::Key_Space, false);
        for (int i = 0; i < 5; ++i) {
            SendKey(&button, QEvent::KeyRelease, Qt::Key_Space, true);
            SendKey(&button, QEvent::KeyPress, Qt::Key_Space, true);
        }
        SendKey(&button, QEvent::KeyRelease, Qt::Key_Space, false);
        QCOMPARE(keyUps.count(), 1);
        // 32 is the space key's code.
        QCOMPARE(keyUps.first().at(0).toInt(), 32);

        SendKey(&button, QEvent::KeyPress, Qt::Key_A, false);
        // Shift is held at release; the key arrives as 'A' and the shift state as 1.
        SendKey(&button, QEvent::KeyRelease, Qt::Key_A, false, Qt::ShiftModifier);
        QCOMPARE(keyUps.count(), 2);
        QCOMPARE(keyUps.last().at(0).toInt(), int('A'));
        QCOMPARE(keyUps.last().at(1).toInt(), 1);
    }

    void mouseOnlyButtonIgnoresKeyboardActivation()
    {
        CommandButton close(QStringLiteral("Close"), nullptr);
        close.SetMouseOnly(true);
        QSignalSpy clicks(&close, &CommandButton::Click);
        // Every key that could activate a button is sent, each as a press and then a release.
        for (int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            SendKey(&close, QEvent::KeyPress, key, false);
            SendKey(&close, QEvent::KeyRelease, key, false);
        }
        QCOMPARE(clicks.count(), 0);
        QTest::mouseClick(&close, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    void formLoadsOnFirstShowBeforeShowReturns()
    {
        Form form(QStringLiteral("Form1"));
        form.resize(50, 50);
        int loads = 0;
        // Starts true so that the check below fails if Load never ran.
        bool visibleDuringLoad = true;
        connect(&form, &Form::Load, [&] {
            ++loads;
            visibleDuringLoad = form.isVisible();
        });
        const int before = Form::LoadedCount();
        form.Show();
        QCOMPARE(loads, 1);
        QVERIFY(!visibleDuringLoad);
        QVERIFY(form.isVisible());
        QCOMPARE(Form::LoadedCount(), before + 1);
        // A second Show does not load the form again.
        form.Show();
        QCOMPARE(loads, 1);

        // A close request from the window system is refused; Unload is not.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(form.IsLoaded());
        form.Unload();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.IsLoaded());
        // Unload brings the loaded count back to its earlier value.
        QCOMPARE(Form::LoadedCount(), before);
    }

    void doEventsRunsPendingEvents()
    {
        bool ran = false;
        // Queued, so the lambda runs only when events are processed, which DoEvents must do.
        QMetaObject::invokeMethod(
            qApp, [&] { ran = true; }, Qt::QueuedConnection);
        DoEvents();
        QVERIFY(ran);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(BindingTest)
#include "binding_test.moc"
