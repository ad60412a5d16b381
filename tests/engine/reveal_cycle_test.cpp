/*
 * Tests the reveal and answer cycle of the play rules with no widget: an Engine bundle wires a
 * PlayState, decks, a CardDisplay over a recording card view, a speech gate and the RevealCycle,
 * with a RecordingVoice that logs what is spoken and what is made ready. Each round presses one
 * deck twice: the first press reveals a card, the second answers by speaking its name. Tests then
 * compare the shown card, the caption count and the voice logs. Engine's members are built in
 * declaration order, and each later one takes earlier ones, so that order matters.
 */
#include <QTest>

#include <optional>
#include <stdexcept>

#include "engine/card_display.h"
#include "engine/decks.h"
#include "engine/reveal_cycle.h"
#include "speech/gate.h"
#include "speech/phrases.h"
#include "support/recording_voice.h"

using engine::Deck;
using engine::Press;

namespace {

// The card as the engine leaves it: the picture on show, or the caption.
struct CardRecord : engine::CardView {
    // Frame and Picture return fixed twips rectangles so any placement works from constant
    // geometry; the other view calls that draw nothing are left empty.
    engine::TwipsRect Frame() const override { return {5640, 2160, 4125, 5715}; }
    engine::TwipsRect Picture(Deck) const override { return {0, 0, 2835, 2085}; }
    void PlacePictures(Deck, float, float) override {}
    // Only the recorded picture of the named deck is dropped, so hiding another deck's pictures
    // leaves the card on show untouched.
    void HidePictures(Deck deck) override
    {
        if (picture && picture->first == deck)
            picture.reset();
    }
    void HideShapesBanner() override {}
    void ShowPicture(Deck deck, int card) override { picture = {deck, card}; }
    void SetCaption(std::string_view text) override
    {
        caption = text;
        // Counts every SetCaption call, even one with the same text, so a test can tell that an
        // answer set no caption at all.
        ++captions;
    }
    void ShowHint() override {}

    std::optional<std::pair<Deck, int>> picture;
    std::string caption;
    int captions = 0;
};

// The play rules on their own: no widget, no application object.
struct Engine {
    Engine() { state.voice = std::make_unique<RecordingVoice>(log, prepared); }

    // Names the card on show through the deck's name table, whose index is the card minus one, so
    // colour card 1 reads kColorNames[0]; with no picture on show it returns the caption text
    // instead.
    std::string Shown() const
    {
        if (!view.picture)
            return view.caption;
        const auto [deck, card] = *view.picture;
        return std::string(deck == Deck::Colors ? engine::kColorNames[card - 1] : engine::kShapeNames[card - 1]);
    }

    std::shared_ptr<RecordingVoice::Log> log = std::make_shared<RecordingVoice::Log>();
    std::shared_ptr<RecordingVoice::Log> prepared = std::make_shared<RecordingVoice::Log>();
    engine::PlayState state;
    engine::Random random;
    CardRecord view;
    // When set, the focus callback given to the display throws, which makes a press fail part-way
    // through.
    bool refuseFocus = false;
    speech::SpeechGate gate{state.settings.sound, state.voice, state.decks.letterText};
    engine::Decks decks{state, state.decks, random};
    engine::CardDisplay display{state, state.card, view, [this] {
                                    if (refuseFocus)
                                        throw std::runtime_error("focus refused");
                                }};
    // Built last because it takes the decks, display, gate and view declared above it.
    engine::RevealCycle cycle{state, state.cycle, decks, display, gate, view};
};

}  // namespace

class RevealCycleTest : public QObject {
    Q_OBJECT

private slots:
    // At random the answer names the card on show and leaves it there; only
    // the next reveal draws again.
    void randomAnswerNamesTheCardOnShow_data()
    {
        QTest::addColumn<Deck>("deck");
        QTest::newRow("colors") << Deck::Colors;
        QTest::newRow("shapes") << Deck::Shapes;
        QTest::newRow("letters") << Deck::Letters;
        QTest::newRow("numbers") << Deck::Numbers;
    }
    void randomAnswerNamesTheCardOnShow()
    {
        QFETCH(Deck, deck);
        Engine e;
        e.state.settings.randomOrder = true;
        e.decks.Restart(deck);
        for (int round = 0; round < 50; ++round) {
            e.cycle.Press(deck);
            const std::string shown = e.Shown();
            const int captions = e.view.captions;
            // Cleared after the reveal so the log holds only what the answer says.
            e.log->clear();
            e.cycle.Press(deck);
            // Letters are heard through phrases::Letter, numbers with a leading space, and colours
            // and shapes by their shown name.
            std::string heard = shown;
            if (deck == Deck::Letters)
                heard = speech::phrases::Letter(shown);
            if (deck == Deck::Numbers)
                heard = " " + shown;
            QCOMPARE(*e.log, RecordingVoice::Log{heard});
            QCOMPARE(e.Shown(), shown);
            // An unchanged card and caption count show that the answer neither drew again nor
            // rewrote the caption.
            QCOMPARE(e.view.captions, captions);
        }
    }

    // Each reveal has the voice make ready exactly what its answer will say,
    // through a whole deck and round again, and the answer makes nothing.
    void theRevealMakesReadyWhatItsAnswerSays_data()
    {
        QTest::addColumn<Deck>("deck");
        QTest::addColumn<bool>("random");
        QTest::addColumn<bool>("lowerCase");
        for (const auto& [name, deck] : {std::pair{"colors", Deck::Colors},
                                         {"shapes", Deck::Shapes},
                                         {"letters", Deck::Letters},
                                         {"numbers", Deck::Numbers}}) {
            QTest::newRow(name) << deck << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 at random").arg(name))) << deck << true << false;
        }
        QTest::newRow("letters, lower case") << Deck::Letters << false << true;
        QTest::newRow("letters at random, lower case") << Deck::Letters << true << true;
    }
    void theRevealMakesReadyWhatItsAnswerSays()
    {
        QFETCH(Deck, deck);
        QFETCH(bool, random);
        QFETCH(bool, lowerCase);
        Engine e;
        e.state.settings.randomOrder = random;
        e.state.settings.letterCase = lowerCase ? engine::LetterCase::Lower : engine::LetterCase::Upper;
        e.decks.Restart(deck);
        for (int round = 0; round < 30; ++round) {
            e.log->clear();
            e.prepared->clear();
            e.cycle.Press(deck);
            // The reveal speaks nothing yet and makes ready exactly one non-empty phrase.
            QVERIFY(e.log->empty());
            QCOMPARE(e.prepared->size(), std::size_t{1});
            QVERIFY(!e.prepared->front().empty());
            e.cycle.Press(deck);
            // The answer speaks exactly the phrase made ready, and the prepared count staying at
            // one shows the answer made nothing new.
            QCOMPARE(*e.log, *e.prepared);
            QCOMPARE(e.prepared->size(), std::size_t{1});
        }
    }

    // A press that fails part-way leaves the cycle where it was, so the next
    // press does the whole step again.
    void failedPressIsTriedAgainWhole()
    {
        Engine e;
        e.decks.Restart(Deck::Shapes);
        e.refuseFocus = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.cycle.Press(Deck::Shapes));
        // The thrown press left the cycle waiting for a reveal, not an answer.
        QCOMPARE(e.state.cycle.pressState, Press::Reveal);
        e.refuseFocus = false;
        e.cycle.Press(Deck::Shapes);
        QCOMPARE(e.Shown(), std::string("square"));
        QCOMPARE(e.state.cycle.pressState, Press::Answer);
        QVERIFY(e.log->empty());
        e.cycle.Press(Deck::Shapes);
        QCOMPARE(*e.log, RecordingVoice::Log{"square"});
        QCOMPARE(e.state.decks.shapeIndex, 2);
    }
};

// Runs without an application object, as the engine needs no widgets.
QTEST_APPLESS_MAIN(RevealCycleTest)
#include "reveal_cycle_test.moc"
