/*
 * Drives Form2 through its decks with the spacebar, clicks and stray keys. It checks what is
 * shown, what the recording voice says, where the focus goes and the engine's state. Each press
 * alternates between revealing a card silently and answering it aloud, after which the deck
 * advances and in time wraps. The helpers read the screen: which deck marks are visible, which
 * picture cards are visible, and which card is shown, either as a picture's object name or as the
 * caption. Each test builds its own form, so no state passes from one to the next.
 */
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "app/form2_fixture.h"
#include "engine/decks.h"
#include "support/send_key.h"

namespace {

// Visible deck marks in the fixed order numbers, letters, shapes, colors, so comparing with a list
// also checks their order.
QList<QWidget*> VisibleChecks(const ui::Form2Controls& c)
{
    QList<QWidget*> visible;
    for (QWidget* check : {static_cast<QWidget*>(c.picNumbersCheck), static_cast<QWidget*>(c.picLettersCheck),
                           static_cast<QWidget*>(c.picShapesCheck), static_cast<QWidget*>(c.picColorsCheck)})
        if (check->isVisible())
            visible << check;
    return visible;
}

// Collects every visible picture: the colour images, the shape images and imgShapes.
QList<QWidget*> VisibleCards(const ui::Form2Controls& c)
{
    QList<QWidget*> visible;
    for (QWidget* card : c.ColorImages())
        if (card->isVisible())
            visible << card;
    for (QWidget* card : c.ShapeImages())
        if (card->isVisible())
            visible << card;
    if (c.imgShapes->isVisible())
        visible << c.imgShapes;
    return visible;
}

// A single visible picture stands for the card by its object name, e.g. "imgRed"; with none or
// several visible, the number or letter caption is the card.
QString Shown(const StartedForm2& f)
{
    const QList<QWidget*> cards = VisibleCards(f.C());
    if (cards.size() == 1)
        return cards.first()->objectName();
    return f.C().lblNumberLetter->Caption();
}

}  // namespace

class PlayTest : public QObject {
    Q_OBJECT

private slots:
    void firstPressRevealsSilentlyAndTheNextSpeaksAndAdvances()
    {
        StartedForm2 f;
        f.log->clear();
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
        QVERIFY(f.Spoken().isEmpty());
        QVERIFY(!f.C().lblBottom->isVisible());
        f.Spacebar();
        QCOMPARE(f.Spoken(), QStringList{" 1"});
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
        QVERIFY(f.C().lblBottom->isVisible());
        // The answer has already moved the deck on to 2 while 1 is still on show; the next reveal
        // shows 2 and says nothing.
        QCOMPARE(f.State().decks.currentNumber, 2);
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("2"));
        QCOMPARE(f.Spoken(), QStringList{" 1"});
    }

    // Each deck in order, through its button and the spacebar: what is shown
    // on each reveal and heard on each answer, round the wrap.
    void decksRunInOrderAndWrap_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("deckName");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("heard");
        QStringList colorCards, colorNames;
        for (const char* name : {"imgRed", "imgGreen", "imgBlue", "imgYellow", "imgBrown", "imgOrange", "imgBlack",
                                 "imgGrey", "imgWhite", "imgPurple", "imgPink", "imgRed"})
            colorCards << name;
        // Eleven colours and then red again: names come from kColorNames[i % 11], so i = 11 gives
        // index 0, the first name, matching the wrap to imgRed.
        for (int i = 0; i < 12; ++i)
            colorNames << QString::fromLatin1(engine::kColorNames[i % 11].data());
        QTest::newRow("colors") << "cmdColors"
                                << "colors" << colorCards << colorNames;
        QTest::newRow("shapes") << "cmdShapes"
                                << "shapes" << QStringList{"imgSquare",    "imgCircle", "imgTriangle",
                                                           "imgRectangle", "imgOval",   "imgSquare"}
                                << QStringList{"square", "circle", "triangle", "rectangle", "oval", "square"};
        QStringList letters, letterWords;
        // Vowels, Y included, are heard as ", " and the lower-case letter (E gives ", e"); other
        // letters as the capital alone (B gives "B"). A is appended for the wrap.
        for (char ch = 'A'; ch <= 'Z'; ++ch) {
            letters << QString(QChar(ch));
            letterWords << (QStringLiteral("AEIOUY").contains(QChar(ch)) ? ", " + QString(QChar(ch)).toLower()
                                                                         : QString(QChar(ch)));
        }
        letters << "A";
        letterWords << ", a";
        QTest::newRow("letters") << "cmdLetters"
                                 << "letters" << letters << letterWords;
        // A toddler's click in the name box before the first press: the
        // spacebar still plays the whole deck.
        QTest::newRow("letters, after a click in the name box") << "cmdLetters Text1"
                                                                << "letters" << letters << letterWords;
        QStringList numbers, numberWords;
        // The numbers deck wraps from 10 back to 1, and each number is heard with a leading space.
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}) {
            numbers << QString::number(n);
            numberWords << " " + QString::number(n);
        }
        QTest::newRow("numbers") << "cmdNumbers"
                                 << "numbers" << numbers << numberWords;
    }
    void decksRunInOrderAndWrap()
    {
        QFETCH(QString, button);
        QFETCH(QString, deckName);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, heard);
        StartedForm2 f;
        f.log->clear();
        // The deck's button, and a stray click after it where one is given.
        for (const QString& control : button.split(' '))
            f.ClickOn(f.Find(qPrintable(control)));
        // The button alone speaks the deck's name and leaves the caption empty, even when a click
        // in the name box follows it.
        QCOMPARE(f.Spoken(), QStringList{deckName});
        QCOMPARE(f.C().lblNumberLetter->Caption(), QString());
        f.log->clear();
        QStringList seen;
        // Each round is one reveal, recorded at once, then one answer; the speech of all answers
        // is compared after the loop.
        for (int i = 0; i < shown.size(); ++i) {
            f.Spacebar();
            seen << Shown(f);
            QVERIFY(VisibleCards(f.C()).size() <= 1);
            f.Spacebar();
        }
        QCOMPARE(seen, shown);
        QCOMPARE(f.Spoken(), heard);
    }

    void deckButtonMarksTheDeckAndMovesTheFocusToItsKeyCatcher_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("catcher");
        QTest::addColumn<engine::Deck>("deck");
        QTest::newRow("colors") << "cmdColors"
                                << "picColorsCheck"
                                << "cmdColorsx" << engine::Deck::Colors;
        QTest::newRow("shapes") << "cmdShapes"
                                << "picShapesCheck"
                                << "cmdShapesx" << engine::Deck::Shapes;
        QTest::newRow("letters") << "cmdLetters"
                                 << "picLettersCheck"
                                 << "cmdLettersx" << engine::Deck::Letters;
        QTest::newRow("numbers") << "cmdNumbers"
                                 << "picNumbersCheck"
                                 << "cmdNumbersx" << engine::Deck::Numbers;
    }
    void deckButtonMarksTheDeckAndMovesTheFocusToItsKeyCatcher()
    {
        QFETCH(QString, button);
        QFETCH(QString, check);
        QFETCH(QString, catcher);
        QFETCH(engine::Deck, deck);
        StartedForm2 f;
        // Start from a half-shown color card so the button has something to clear.
        f.ClickOn(f.C().cmdColors);
        f.Spacebar();
        // For the colours row this presses the colours button a second time, so it too must clear
        // the card on show.
        f.ClickOn(f.Find(qPrintable(button)));
        QCOMPARE(VisibleChecks(f.C()), QList<QWidget*>{f.Find(qPrintable(check))});
        // Each deck's key catcher is named after its button with an x appended.
        QCOMPARE(QApplication::focusWidget(), f.Find(qPrintable(catcher)));
        QVERIFY(VisibleCards(f.C()).isEmpty());
        QCOMPARE(f.C().lblNumberLetter->Caption(), QString());
        // After a deck button the next press is a reveal, whatever state the previous deck was
        // left in.
        QCOMPARE(f.State().cycle.pressState, engine::Press::Reveal);
        QCOMPARE(f.State().cycle.category, deck);
    }

    void deckChangeBetweenRevealAndAnswerDropsTheCardUnspoken()
    {
        StartedForm2 f;
        f.ClickOn(f.C().cmdShapes);
        f.Spacebar();
        QCOMPARE(Shown(f), QStringLiteral("imgSquare"));
        f.log->clear();
        f.ClickOn(f.C().cmdLetters);
        // Only the new deck's name is heard; the revealed square is never answered.
        QCOMPARE(f.Spoken(), QStringList{"letters"});
        QVERIFY(VisibleCards(f.C()).isEmpty());
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("A"));
        QCOMPARE(f.Spoken(), QStringList{"letters"});
        // The dropped card's shape name stays in the state.
        QCOMPARE(f.State().card.shapeName, std::string("square"));
    }

    // A click on the card presses the deck in play wherever the focus is, a
    // parent's name box included, and hands the keyboard back to that deck:
    // the spacebar plays on, and the name typed stays.
    void cardClickPressesTheDeckAndGivesTheSpacebarBack_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("next");
        QTest::newRow("colors") << "cmdColors"
                                << "imgRed"
                                << "red"
                                << "imgGreen";
        QTest::newRow("shapes") << "cmdShapes"
                                << "imgSquare"
                                << "square"
                                << "imgCircle";
        QTest::newRow("letters") << "cmdLetters"
                                 << "A"
                                 << ", a"
                                 << "B";
        QTest::newRow("numbers") << "cmdNumbers"
                                 << "1"
                                 << " 1"
                                 << "2";
    }
    void cardClickPressesTheDeckAndGivesTheSpacebarBack()
    {
        QFETCH(QString, button);
        QFETCH(QString, shown);
        QFETCH(QString, heard);
        QFETCH(QString, next);
        StartedForm2 f;
        f.ClickOn(f.Find(qPrintable(button)));
        QWidget* catcher = QApplication::focusWidget();
        f.ClickOn(f.C().Text1);
        // With the name box focused, the typed space goes into the text and is not a press.
        QTest::keyClicks(f.C().Text1, QStringLiteral("Jo "));
        QCOMPARE(QApplication::focusWidget(), f.C().Text1);
        f.log->clear();
        // The first click on lblPress reveals silently and returns the focus to the deck's
        // catcher; the click at the second point answers.
        f.ClickOn(f.C().lblPress, QPoint(140, 200));
        QCOMPARE(Shown(f), shown);
        QVERIFY(f.Spoken().isEmpty());
        QCOMPARE(QApplication::focusWidget(), catcher);
        f.ClickOn(f.C().lblPress, QPoint(5, 390));
        QCOMPARE(f.Spoken(), QStringList{heard});
        f.Spacebar();
        QCOMPARE(Shown(f), next);
        // The presses since then leave the typed name as it was, trailing space included.
        QCOMPARE(f.C().Text1->Text(), QStringLiteral("Jo "));
    }

    void heldSpacebarIsOnePressOnItsRelease()
    {
        StartedForm2 f;
        f.log->clear();
        // Only the first press and the final release are sent with SendKey's last argument false;
        // the twenty pairs between them have it true. The caption keeps "1 2 3" until the final
        // release, and that single reveal leaves the state at Answer.
        SendKey(QApplication::focusWidget(), QEvent::KeyPress, Qt::Key_Space, false);
        for (int i = 0; i < 20; ++i) {
            SendKey(QApplication::focusWidget(), QEvent::KeyRelease, Qt::Key_Space, true);
            SendKey(QApplication::focusWidget(), QEvent::KeyPress, Qt::Key_Space, true);
        }
        // "1 2 3" is the caption before any press.
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1 2 3"));
        SendKey(QApplication::focusWidget(), QEvent::KeyRelease, Qt::Key_Space, false);
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
        QCOMPARE(f.State().cycle.pressState, engine::Press::Answer);
    }

    void otherKeysDoNothing()
    {
        StartedForm2 f;
        f.log->clear();
        // Seven keys sent to the window: none reveals, speaks or takes the focus off cmdNumbersx.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_A), int(Qt::Key_1), int(Qt::Key_Escape),
                        int(Qt::Key_F1), int(Qt::Key_Down)})
            QTest::keyClick(f.form->windowHandle(), Qt::Key(key));
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1 2 3"));
        QCOMPARE(f.State().cycle.pressState, engine::Press::Reveal);
        QVERIFY(f.Spoken().isEmpty());
        QCOMPARE(QApplication::focusWidget(), f.C().cmdNumbersx);
    }

    // Tab walks the focus to Close, which takes no key; whatever a child
    // presses, the spacebar still reaches a deck.
    void noKeyTakesTheSpacebarFromTheDecks_data()
    {
        QTest::addColumn<QString>("stray");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("times");
        QTest::newRow("Tab") << "" << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Shift+Tab") << "" << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
        QTest::newRow("Super+Tab") << "" << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::MetaModifier) << 1;
        QTest::newRow("Ctrl+Tab") << "" << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::newRow("Tab three times") << "" << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << 3;
        // A toddler also clicks first.
        QTest::newRow("a click in the name box, then Tab")
            << "Text1" << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("a click on the highest number's list, then Escape")
            << "comboSetMaxNum" << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("a click on the timer's list, then Escape twice")
            << "comboSetTimer" << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << 2;
    }

    void noKeyTakesTheSpacebarFromTheDecks()
    {
        QFETCH(QString, stray);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, times);
        StartedForm2 f;
        f.ClickOn(f.C().cmdColors);
        // stray names a control clicked before the keys; an empty name means no click.
        if (!stray.isEmpty())
            f.ClickOn(f.Find(qPrintable(stray)));
        // For a list, wait until its pop-up is open, so that the keys meet the open pop-up.
        if (auto* combo = qobject_cast<ui::ComboBox*>(f.Find(qPrintable(stray))))
            QTRY_VERIFY(combo->view()->isVisible());
        for (int i = 0; i < times; ++i)
            QTest::keyClick(f.form->windowHandle(), Qt::Key(key), modifiers);
        f.Spacebar();
        // imgRed, the colours deck's first card, shows that the spacebar reached the deck; the
        // form still being loaded shows that no key closed it.
        QCOMPARE(Shown(f), QStringLiteral("imgRed"));
        QCOMPARE(QApplication::focusWidget(), f.C().cmdColorsx);
        QVERIFY(f.form->IsLoaded());
    }

    // A press on Close that slides off it clicks nothing but leaves it the focus.
    void pressSlidOffCloseLeavesTheSpacebarPlaying()
    {
        StartedForm2 f;
        QTest::mousePress(f.C().cmd1, Qt::LeftButton);
        // Releasing at (-20,-20), outside the button, cancels the click, so the form stays open.
        QTest::mouseRelease(f.C().cmd1, Qt::LeftButton, {}, QPoint(-20, -20));
        QVERIFY(f.form->IsLoaded());
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
    }

    void backgroundClickGivesTheSpacebarBackToTheDeck()
    {
        StartedForm2 f;
        f.ClickOn(f.C().cmdLetters);
        f.ClickOn(f.C().Text1);
        // A click at (10,10), on the form's background.
        f.ClickAt(QPoint(10, 10));
        QCOMPARE(QApplication::focusWidget(), f.C().cmdLettersx);
        QCOMPARE(VisibleChecks(f.C()), QList<QWidget*>{f.C().picLettersCheck});
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("A"));
    }

    void colorCardShowsOnlyItsPictureAndRecordsItsName()
    {
        StartedForm2 f;
        f.ClickOn(f.C().cmdColors);
        // Eight presses reveal and answer red, green, blue and yellow; the ninth reveals the fifth
        // card, brown.
        for (int i = 0; i < 8; ++i)
            f.Spacebar();  // red, green, blue, yellow answered
        f.Spacebar();
        QCOMPARE(VisibleCards(f.C()), QList<QWidget*>{f.C().imgBrown});
        QCOMPARE(f.State().card.colorName, std::string("brown"));
        // Changing deck hides the card but keeps its colour name recorded.
        f.ClickOn(f.C().cmdNumbers);
        QCOMPARE(f.State().card.colorName, std::string("brown"));
        QVERIFY(VisibleCards(f.C()).isEmpty());
    }

    void numberAboveALoweredHighestNumberIsNeverShown()
    {
        StartedForm2 f;
        // Fourteen presses reveal and answer 1 to 7, leaving 8 as the next number.
        for (int i = 0; i < 14; ++i)
            f.Spacebar();  // 1 to 7 shown and answered
        QCOMPARE(f.State().decks.currentNumber, 8);
        // With 5 as the highest, the next number 8 lies above it, so the reveal starts again at 1.
        f.C().comboSetMaxNum->SetListIndex(4);  // "5"
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
    }

    // A number on show when the highest number is lowered is still the one
    // answered, and the deck goes on from 1.
    void answerNamesTheCardOnShowAfterTheHighestNumberChanges()
    {
        StartedForm2 f;
        // Fifteen presses: 1 to 7 answered and 8 revealed.
        for (int i = 0; i < 15; ++i)
            f.Spacebar();  // 8 on show
        f.C().comboSetMaxNum->SetListIndex(4);
        f.log->clear();
        // The answer still names 8, the card on show, though it lies above the new highest; the
        // next reveal starts again at 1.
        f.Spacebar();
        QCOMPARE(f.Spoken(), QStringList{" 8"});
        f.Spacebar();
        QCOMPARE(f.C().lblNumberLetter->Caption(), QStringLiteral("1"));
    }

    void deckChosenDuringTheStartupPauseLeavesTwoMarksUntilTheNextMark()
    {
        auto [factory, log] = RecordingVoice::Factory();
        // No fixture here: the form is shown from scratch, so the click can land during its
        // start-up pause.
        QPointer<app::Form2> form = new app::Form2(factory);
        // With the form as the timer's context, the click is dropped if the form is gone; the
        // compare after Show finds colours already chosen, so the click has run by the time Show
        // returns.
        QTimer::singleShot(30, form, [form] { QTest::mouseClick(form->Controls().cmdColors, Qt::LeftButton); });
        form->Show();
        const ui::Form2Controls& c = form->Controls();
        QCOMPARE(form->State().cycle.category, engine::Deck::Colors);
        // The starting numbers mark stays beside the colours mark until the next deck button
        // leaves only its own.
        QCOMPARE(VisibleChecks(c), (QList<QWidget*>{c.picNumbersCheck, c.picColorsCheck}));
        QTest::mouseClick(c.cmdShapes, Qt::LeftButton);
        QCOMPARE(VisibleChecks(c), QList<QWidget*>{c.picShapesCheck});
        // The colours choice made during the pause was still spoken.
        QVERIFY(std::find(log->begin(), log->end(), "colors") != log->end());
        form->Unload();
        // Runs the deferred deletion of the unloaded form before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(PlayTest)
#include "play_test.moc"
