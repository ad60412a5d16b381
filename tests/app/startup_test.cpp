/*
 * Checks the main window just after start-up: the engine's start values, the start screen's
 * captions and visibility, the window's flags and placement, every named control and its place,
 * hit testing, focus, and how the backdrop and the main window start and end together. Most slots
 * use the StartedForm2 fixture. The later ones build Form1 and Form2 by hand so that they control
 * the order: the backdrop shows, its callback builds the main window, the start-up pause runs, and
 * only then does the check mark appear. Deferred deletions are flushed explicitly so that
 * QPointers can show the windows are gone.
 */
#include <QSignalSpy>
#include <QTest>

#include "app/form1.h"
#include "app/form2_fixture.h"
#include "ui/application.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheStartValuesAndSaysOnlyTheGreeting()
    {
        StartedForm2 f;
        const engine::PlayState& s = f.State();
        QCOMPARE(s.cycle.category, engine::Deck::Numbers);
        QCOMPARE(s.cycle.pressState, engine::Press::Reveal);
        QCOMPARE(s.decks.currentNumber, 1);
        QCOMPARE(s.settings.maxNumber.value, 10);
        QVERIFY(s.settings.sound);
        QVERIFY(!s.settings.randomOrder);
        QCOMPARE(s.settings.letterCase, engine::LetterCase::Upper);
        // All five skip flags start false.
        for (bool flag : {s.timer.skipTimerClick, s.settings.skipMaxNumClick, s.settings.skipOrderClick,
                          s.settings.skipCaseClick, s.settings.skipSoundClick})
            QVERIFY(!flag);
        // All seven deck counters start at zero.
        for (int counter : {s.decks.colorIndex, s.decks.shapeIndex, s.decks.letterIndex, s.decks.lastColorIndex,
                            s.decks.lastShapeIndex, s.decks.lastLetterIndex, s.decks.lastNumber})
            QCOMPARE(counter, 0);
        // Pointers let one loop cover strings from different parts of the state without copying
        // them.
        for (const std::string* text :
             {&s.card.colorName, &s.card.shapeName, &s.decks.letterText, &s.timer.timerSeconds, &s.settings.childName})
            QVERIFY(text->empty());
        QVERIFY(s.voice != nullptr);
        // Only the greeting was spoken; start-up says nothing else.
        QCOMPARE(f.Spoken(), QStringList{"quibbet, toddlers"});
    }

    void showsTheStartScreen()
    {
        StartedForm2 f;
        const ui::Form2Controls& c = f.C();
        // The label shows the start caption, not the current number 1.
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1 2 3"));
        QCOMPARE(c.lblVersion->Caption(), QStringLiteral("v2.0"));
        QVERIFY(c.lblNumberLetter->isVisible());
        QVERIFY(c.picNumbersCheck->isVisible());
        QVERIFY(!c.picLettersCheck->isVisible());
        QVERIFY(!c.picShapesCheck->isVisible());
        QVERIFY(!c.picColorsCheck->isVisible());
        QVERIFY(!c.lblBottom->isVisible());
        QCOMPARE(c.comboSetTimer->currentText(), QStringLiteral("off"));
        QCOMPARE(c.comboSetMaxNum->currentText(), QStringLiteral("10"));
        QCOMPARE(c.ListOrder->ListIndex(), 0);
        QCOMPARE(c.ListUpper->ListIndex(), 1);
        QCOMPARE(c.ListSound->ListIndex(), 0);
        QVERIFY(!c.Timer1->IsTicking());
        QCOMPARE(c.Text1->Text(), QStringLiteral("your name"));
        // Focus arrives through the event loop, so QTRY_COMPARE polls until it matches or the
        // default timeout runs out.
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        for (ui::Image* card : c.ColorImages())
            QVERIFY(!card->isVisible());
        for (ui::Image* card : c.ShapeImages())
            QVERIFY(!card->isVisible());
    }

    void windowIsBlackBorderlessCentredAndKeptAbove()
    {
        StartedForm2 f;
        // The window is at its design size, unscaled.
        QCOMPARE(f.form->size(), QSize(1126, 715));
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Form2"));
        QVERIFY(f.form->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(f.form->windowFlags() & Qt::WindowStaysOnTopHint);
        const QRect screen = f.form->screen()->geometry();
        // A one-pixel tolerance allows for rounding when the window and the screen differ by an
        // odd number of pixels.
        QVERIFY(qAbs(f.form->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(f.form->geometry().center().y() - screen.center().y()) <= 1);
        QCOMPARE(f.form->palette().color(QPalette::Window), QColor(Qt::black));
    }

    void everyControlIsThereByName()
    {
        StartedForm2 f;
        const QStringList names = {
            "cmd1",           "Frame1",         "cmdNumbersx",    "cmdLettersx",     "cmdColorsx",   "cmdShapesx",
            "Label1",         "cmdNumbers",     "cmdColors",      "cmdLetters",      "cmdShapes",    "FrameOrder",
            "ListOrder",      "FrameLetters",   "ListUpper",      "FrameSound",      "ListSound",    "FrameSetMax",
            "comboSetMaxNum", "FrameSetTimer",  "comboSetTimer",  "picNumbersCheck", "Text1",        "Timer1",
            "cmdSetName",     "picShapesCheck", "picColorsCheck", "picLettersCheck", "lblTop",       "lblBottom",
            "lblPress",       "imgSquare",      "imgCircle",      "imgTriangle",     "imgRectangle", "imgOval",
            "lblTitle",       "lblBrix2",       "lblVersion",     "imgPlus2",        "imgShapes",    "imgRed",
            "imgGreen",       "imgBlue",        "imgYellow",      "imgBrown",        "imgOrange",    "imgBlack",
            "imgWhite",       "imgPurple",      "imgPink",        "imgGrey",         "imgToddlers",  "lblNumberLetter",
            "shpFlash"};
        // Pinning the count makes a dropped entry in the list itself show up.
        QCOMPARE(names.size(), 55);
        // findChild searches all descendants, and asking for a QObject also finds a control that
        // is not a widget.
        for (const QString& name : names)
            QVERIFY2(f.form->findChild<QObject*>(name), qPrintable(name));
    }

    void controlsStandAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("pixels");
        // Each rectangle is in the coordinates of the control's container; for example,
        // ListSound's (8, 20) is inside FrameSound.
        QTest::newRow("cmd1") << "cmd1" << QRect(944, 8, 113, 42);
        QTest::newRow("Frame1") << "Frame1" << QRect(64, 56, 993, 617);
        QTest::newRow("cmdNumbersx") << "cmdNumbersx" << QRect(648, 248, 83, 35);
        QTest::newRow("cmdShapesx") << "cmdShapesx" << QRect(648, 448, 83, 35);
        QTest::newRow("cmdNumbers") << "cmdNumbers" << QRect(110, 158, 167, 85);
        QTest::newRow("cmdShapes") << "cmdShapes" << QRect(110, 486, 167, 85);
        QTest::newRow("picNumbersCheck") << "picNumbersCheck" << QRect(280, 160, 67, 50);
        QTest::newRow("shpFlash") << "shpFlash" << QRect(376, 144, 275, 381);
        QTest::newRow("lblPress") << "lblPress" << QRect(376, 136, 281, 399);
        QTest::newRow("FrameSound") << "FrameSound" << QRect(680, 472, 189, 73);
        QTest::newRow("ListSound") << "ListSound" << QRect(8, 20, 141, 36);
        QTest::newRow("comboSetTimer") << "comboSetTimer" << QRect(10, 14, 67, 24);
        QTest::newRow("Text1") << "Text1" << QRect(356, 542, 191, 48);
        QTest::newRow("cmdSetName") << "cmdSetName" << QRect(554, 540, 103, 51);
        // the card pictures, moved onto the card at start-up
        QTest::newRow("imgRed") << "imgRed" << QRect(419, 265, 189, 139);
        QTest::newRow("imgPink") << "imgPink" << QRect(419, 265, 189, 139);
        QTest::newRow("imgSquare") << "imgSquare" << QRect(419, 265, 189, 139);
        QTest::newRow("imgOval") << "imgOval" << QRect(419, 265, 189, 139);
    }
    void controlsStandAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, pixels);
        StartedForm2 f;
        QWidget* control = f.form->findChild<QWidget*>(name);
        QVERIFY(control);
        // The comparison is exact, with no rounding tolerance.
        QCOMPARE(control->geometry(), pixels);
    }

    void cardPicturesAreCentredInTwips()
    {
        StartedForm2 f;
        for (ui::Image* card : f.C().ColorImages()) {
            // At 15 twips per pixel, 6285 and 3975 twips are 419 and 265 pixels, the card place
            // checked above for imgRed.
            QCOMPARE(ui::Left(card), 6285.0f);
            QCOMPARE(ui::Top(card), 3975.0f);
        }
        for (ui::Image* card : f.C().ShapeImages()) {
            QCOMPARE(ui::Left(card), 6285.0f);
            QCOMPARE(ui::Top(card), 3975.0f);
        }
        // The engine's card record holds the same position as the pictures.
        QCOMPARE(f.State().card.imageLeft, 6285.0f);
        QCOMPARE(f.State().card.imageTop, 3975.0f);
    }

    // What a click at a point reaches, decided by the toolkit's hit testing.
    void clicksReachTheControlUnderThem()
    {
        StartedForm2 f;
        const ui::Form2Controls& c = f.C();
        QSignalSpy press(c.lblPress, &ui::Label::Click);
        QSignalSpy top(c.lblTop, &ui::Label::Click);
        QSignalSpy background(f.form.data(), &ui::Form::Click);

        // The card's centre in panel coordinates, (419 + 94, 265 + 69), is mapped through the
        // panel into window coordinates for childAt and the click.
        const QPoint cardCentre = c.Frame1->mapTo(f.form.data(), QPoint(419 + 94, 265 + 69));
        // childAt returns the topmost child, so lblPress lies above the card pictures and the
        // flash shape at this point.
        QCOMPARE(f.form->childAt(cardCentre), c.lblPress);
        f.ClickAt(cardCentre);
        QCOMPARE(press.count(), 1);

        f.ClickOn(c.lblTop);
        QCOMPARE(top.count(), 1);
        QCOMPARE(press.count(), 1);

        // Clicks on the notice label, the panel and a settings frame are taken by those controls,
        // so none of them reaches the form's own Click.
        f.ClickOn(c.Label1, QPoint(5, 5));
        f.ClickOn(c.Frame1, QPoint(20, 20));
        f.ClickOn(c.FrameSound, QPoint(2, 40));
        QCOMPARE(background.count(), 0);

        // Only a point with no child under it counts as a click on the form itself.
        f.ClickAt(QPoint(20, 400));  // the black margin left of the panel
        QCOMPARE(background.count(), 1);
        f.ClickAt(QPoint(1100, 700));
        QCOMPARE(background.count(), 2);
    }

    void keyCatchersAreNeverSeenButHoldTheFocus()
    {
        StartedForm2 f;
        const ui::Form2Controls& c = f.C();
        // The casts give the initializer list a single element type.
        for (QWidget* catcher : {static_cast<QWidget*>(c.cmdNumbersx), static_cast<QWidget*>(c.cmdLettersx),
                                 static_cast<QWidget*>(c.cmdColorsx), static_cast<QWidget*>(c.cmdShapesx)}) {
            QVERIFY(catcher->isVisible());
            QVERIFY(catcher->isEnabled());
            const QPoint centre = catcher->geometry().center();
            // Another widget covers each catcher's centre, so the mouse never reaches it, while it
            // stays visible and enabled so it can hold the focus.
            QCOMPARE(f.form->childAt(centre) == catcher, false);
        }
    }

    void tabMovesOnlyBetweenTheTwoStops()
    {
        StartedForm2 f;
        const ui::Form2Controls& c = f.C();
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        // With only two stops, Tab and Backtab each land on the other one.
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmd1);
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), c.cmd1);
        // Close takes only the mouse: a key on it ends nothing.
        f.Spacebar();
        // Neither Space nor Return on the focused Close button unloads the form.
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Return);
        QVERIFY(f.form->IsLoaded());
    }

    void backdropClickBringsTheMainWindowForward()
    {
        StartedForm2 f;
        app::Form1 backdrop(f.form);
        backdrop.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QCOMPARE(backdrop.windowTitle(), QStringLiteral("Form1"));
        QVERIFY(backdrop.windowState() & Qt::WindowFullScreen);
        QSignalSpy ups(&backdrop, &ui::Form::MouseUp);
        // A Shift-right click at (3, 3) yields one MouseUp, after which the main window becomes
        // active and the deck is left as it was.
        QTest::mouseClick(&backdrop, Qt::RightButton, Qt::ShiftModifier, QPoint(3, 3));
        QCOMPARE(ups.count(), 1);
        QTRY_VERIFY(f.form->isActiveWindow());
        QCOMPARE(f.State().cycle.category, engine::Deck::Numbers);
        backdrop.Unload();
    }

    // As the program starts: the backdrop shows itself, and only then is the
    // main window built and shown above it, its start-up run through.
    void theMainWindowIsBuiltOnceTheBackdropIsShown()
    {
        // factory builds the recording voice, and log is the shared list of every text it is
        // handed.
        auto [factory, log] = RecordingVoice::Factory();
        bool backdropShownFirst = false;
        QPointer<app::Form2> form;
        // The callback runs while the backdrop shows itself. It notes whether the backdrop is
        // already visible, then builds the main window with 200 as the pause argument; the tests
        // that need the full pause leave that argument out.
        QPointer<app::Form1> backdrop = new app::Form1([&](app::Form1& shown) {
            backdropShownFirst = shown.isVisible();
            form = new app::Form2(factory, 200);
            form->SetBackdrop(&shown);
            return form.data();
        });
        // Show returns only once the callback has run and the main window has finished starting,
        // since the checks follow without waiting.
        backdrop->Show();
        QVERIFY(backdropShownFirst);
        QVERIFY(form && form->IsLoaded() && form->isVisible());
        QCOMPARE(backdrop->MainWindow(), form.data());
        QVERIFY(form->Controls().picNumbersCheck->isVisible());
        QCOMPARE(log->size(), 1u);
        QCOMPARE(log->front(), std::string("quibbet, toddlers"));
        QTest::mouseClick(form->Controls().cmd1, Qt::LeftButton);
        // The windows are deleted only when deferred deletions are delivered, so they are flushed
        // before the QPointers are tested.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
        QVERIFY(backdrop.isNull());
    }

    void closeUnloadsBothWindows()
    {
        StartedForm2 f;
        auto* backdrop = new app::Form1(f.form);
        f.form->SetBackdrop(backdrop);
        backdrop->Show();
        // Closing must lower the count of loaded forms by exactly two, the main window and its
        // backdrop.
        const int loaded = ui::Form::LoadedCount();
        QPointer<app::Form1> watch(backdrop);
        f.ClickOn(f.C().cmd1);
        // The form may already be deleted, hence the null test first.
        QVERIFY(!f.form || !f.form->IsLoaded());
        QCOMPARE(ui::Form::LoadedCount(), loaded - 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watch.isNull());
        QVERIFY(f.form.isNull());
    }

    // Close clicked during the start-up pause ends start-up at once: the
    // windows are gone and the program will not wait in an event loop.
    void closeDuringTheStartupPauseEndsAtOnce()
    {
        auto [factory, log] = RecordingVoice::Factory();
        QPointer<app::Form2> form = new app::Form2(factory);  // the full pause
        QPointer<app::Form1> backdrop = new app::Form1(form);
        form->SetBackdrop(backdrop);
        const int before = ui::Form::LoadedCount();
        // The shot fires 50 ms into the pause, which lets events through. With form as its
        // context, it is dropped if the form is gone.
        QTimer::singleShot(50, form, [form] { QTest::mouseClick(form->Controls().cmd1, Qt::LeftButton); });
        QElapsedTimer clock;
        clock.start();
        backdrop->Show();
        // The count is read before Show, so matching it means neither window stayed loaded.
        QCOMPARE(ui::Form::LoadedCount(), before);
        QVERIFY(!form || !form->IsLoaded());
        QVERIFY(!form || !form->Controls().picNumbersCheck->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
        QVERIFY(backdrop.isNull());
    }

    // The window is active well before the pause ends; its activation must
    // not show the check mark early, which the pause's end alone does.
    void noCheckMarkUntilTheStartupPauseEnds()
    {
        auto [factory, log] = RecordingVoice::Factory();
        QPointer<app::Form2> form = new app::Form2(factory);  // the full pause
        bool activeInPause = false;
        // Starting at -1 makes the check below fail if the timed lambda never ran during the
        // pause.
        int checksInPause = -1;
        QTimer::singleShot(50, form, [&] {
            activeInPause = form->isActiveWindow();
            checksInPause = 0;
            for (QWidget* check : {form->Controls().picNumbersCheck, form->Controls().picLettersCheck,
                                   form->Controls().picShapesCheck, form->Controls().picColorsCheck})
                checksInPause += check->isVisible();
        });
        // Show returns only after the pause has ended, so the lambda has already run.
        form->Show();
        QVERIFY(activeInPause);
        QCOMPARE(checksInPause, 0);
        QVERIFY(form->Controls().picNumbersCheck->isVisible());
        form->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startupPauseRunsTheFullCountWithEventsFlowing()
    {
        int eventsDuringPause = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++eventsDuringPause; });
        // The ticker fires every 10 ms, so more than three ticks shows that events were delivered
        // while the full start-up pause ran.
        ticker.start(10);
        StartedForm2 f(app::Form2::kStartupPasses);
        QVERIFY(eventsDuringPause > 3);
        QVERIFY(f.C().picNumbersCheck->isVisible());
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
