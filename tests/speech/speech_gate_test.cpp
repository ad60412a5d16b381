/*
 * Checks SpeechGate, which passes texts, letters and requests to make a phrase ahead to a Voice
 * only when sound is on and a voice is present, and which keeps the voice's exceptions away from
 * the caller; also pins the exact strings the phrases helpers build. The gate is built over the
 * fixture's sound flag, voice pointer and letter text, and the tests change those after building
 * it, so it reads them at each call. RecordingVoice writes what is spoken and what is prepared
 * into two shared logs that the tests inspect.
 */
#include <QTest>

#include <utility>

#include "speech/gate.h"
#include "speech/phrases.h"
#include "support/recording_voice.h"

using speech::SpeechGate;
namespace phrases = speech::phrases;

class SpeechGateTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Shared with the voice, so the entries stay readable here even after the voice is
        // replaced or reset.
        std::shared_ptr<RecordingVoice::Log> log = std::make_shared<RecordingVoice::Log>();
        std::shared_ptr<RecordingVoice::Log> prepared = std::make_shared<RecordingVoice::Log>();
        bool sound = true;
        std::string letterText;
        std::unique_ptr<speech::Voice> voice = std::make_unique<RecordingVoice>(log, prepared);
        // Declared last because members are built in declaration order, and the gate is given the
        // three members above when it is constructed.
        SpeechGate gate{sound, voice, letterText};
    };

private slots:
    // Which item texts turn sound on is the sound list's rule (settings test).
    void onlySoundOnOpensTheGate_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void onlySoundOnOpensTheGate()
    {
        QFETCH(bool, sound);
        Fixture f;
        // Set after the gate is built, and the gate must see the new value.
        f.sound = sound;
        f.gate.Say("colors");
        f.letterText = "b";
        f.gate.SayLetter();
        // With sound on there are two entries, one for Say and one for SayLetter.
        QCOMPARE(f.log->size(), sound ? size_t(2) : size_t(0));
        // With sound off nothing is made ahead either.
        f.gate.Prepare("red");
        QCOMPARE(*f.prepared, sound ? RecordingVoice::Log{"red"} : RecordingVoice::Log{});
        QCOMPARE(f.log->size(), sound ? size_t(2) : size_t(0));
    }

    // A voice that cannot make a phrase ahead is simply not asked to.
    void aVoiceThatCannotPrepareIsLeftAlone()
    {
        struct SpeakOnly : speech::Voice {
            std::vector<std::string> said;
            void Speak(std::string_view text) override { said.emplace_back(text); }
        };
        Fixture f;
        // Swapped in after construction; the gate reaches the voice through the fixture's pointer,
        // so it uses this one.
        f.voice = std::make_unique<SpeakOnly>();
        f.gate.Prepare("red");
        f.gate.Say("red");
        // The cast holds because the pointer was just set to a SpeakOnly.
        QCOMPARE(static_cast<SpeakOnly*>(f.voice.get())->said, std::vector<std::string>{"red"});
    }

    void withoutAVoiceSayIsSilentAndReturns()
    {
        Fixture f;
        // The old RecordingVoice is destroyed here; its log lives on through the fixture's shared
        // pointer.
        f.voice.reset();
        f.gate.Say("colors");
        f.letterText = "A";
        f.gate.SayLetter();
        QVERIFY(f.log->empty());
    }

    void aFailingVoiceNeverReachesTheCaller()
    {
        struct Throwing : speech::Voice, speech::PhraseAhead {
            void Speak(std::string_view) override { throw std::runtime_error("device gone"); }
            void Prepare(std::string_view) override { throw std::runtime_error("device gone"); }
        };
        Fixture f;
        f.voice = std::make_unique<Throwing>();
        f.gate.Prepare("colors");
        // There is no assertion: an exception escaping the slot would fail the test, so passing
        // means the gate kept all three exceptions from the caller.
        f.gate.Say("colors");
        f.letterText = "b";
        f.gate.SayLetter();
    }

    void lettersTakeTheirSpokenForm_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("spoken");
        // The gate's text for a vowel is fixed; how the voice says it ("eye",
        // "oh") is the voice's own.
        for (const auto& [v, form] :
             {std::pair{"a", ", a"}, {"e", ", e"}, {"i", ", i"}, {"o", ", o"}, {"u", ", u"}, {"y", ", y"}}) {
            const QString lower = QString::fromLatin1(v);
            QTest::newRow(v) << lower << QString::fromLatin1(form);
            // The capital takes the same lowercase form, so A and a both give ", a".
            QTest::newRow(qPrintable(lower.toUpper())) << lower.toUpper() << QString::fromLatin1(form);
        }
        // Consonants reach the voice unchanged, in the case given.
        QTest::newRow("B") << "B"
                           << "B";
        QTest::newRow("b") << "b"
                           << "b";
        QTest::newRow("z") << "z"
                           << "z";
        QTest::newRow("W") << "W"
                           << "W";
    }
    void lettersTakeTheirSpokenForm()
    {
        QFETCH(QString, letter);
        QFETCH(QString, spoken);
        Fixture f;
        f.letterText = letter.toStdString();
        f.gate.SayLetter();
        QCOMPARE(*f.log, (RecordingVoice::Log{spoken.toStdString()}));
    }

    // Every letter card has a spoken form, the vowels' and y's the one the
    // letter deck hands over; nothing else is a letter.
    void everyLetterHasASpokenForm()
    {
        for (char upper = 'A'; upper <= 'Z'; ++upper) {
            const char lower = static_cast<char>(upper - 'A' + 'a');
            const phrases::LetterForm form = phrases::SpokenLetter(upper);
            QVERIFY2(!form.text.empty(), &upper);
            QCOMPARE(phrases::SpokenLetter(lower).text, form.text);
            QCOMPARE(phrases::SpokenLetter(lower).slowness, form.slowness);
            // Drawn out, never hurried, and never so slow that the letter is lost.
            QVERIFY2(form.slowness >= 1 && form.slowness <= 2, &upper);
            // Vowels and y are the letters that Letter turns into a comma, a blank and the
            // lowercase letter.
            if (std::string_view("aeiouy").find(lower) != std::string_view::npos)
                QCOMPARE(phrases::Letter(std::string(1, upper)), ", " + std::string(1, lower));
            // Whatever the deck hands over for a letter card is said by the letter's form.
            for (const std::string& handed : {phrases::Letter(std::string(1, upper)), std::string(form.text)}) {
                const auto alone = phrases::LetterAlone(handed);
                QVERIFY2(alone.has_value(), handed.c_str());
                QCOMPARE(alone->text, form.text);
                QCOMPARE(alone->slowness, form.slowness);
            }
        }
        // The characters just outside A to Z and a to z in ASCII, plus a digit, a blank and NUL,
        // have no form.
        for (char other : {'@', '[', '`', '{', '0', ' ', '\0'})
            QVERIFY(phrases::SpokenLetter(other).text.empty());
        for (std::string_view text : {"", " ", "ab", " 7", "a b", ",a", "sound on", "hello, "})
            QVERIFY2(!phrases::LetterAlone(text).has_value(), std::string(text).c_str());
        // Blanks around a single letter are ignored, though a comma before it or a second
        // character is not accepted.
        QCOMPARE(phrases::LetterAlone(" q ")->text, phrases::SpokenLetter('q').text);
    }

    void phrasesAreFormedExactly_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number 7") << QString::fromStdString(phrases::Number(7)) << " 7";
        QTest::newRow("number 20") << QString::fromStdString(phrases::Number(20)) << " 20";
        // An empty name still leaves the blank after the comma.
        QTest::newRow("hello, no name") << QString::fromStdString(phrases::Hello("")) << "hello, ";
        QTest::newRow("hello, Anna") << QString::fromStdString(phrases::Hello("Anna")) << "hello, Anna";
        QTest::newRow("max 12") << QString::fromStdString(phrases::MaxNumber("12")) << "max number now set to 12";
        QTest::newRow("timer off") << QString::fromStdString(phrases::Timer("off")) << "timer now off";
        // One takes the singular "second" and other counts take the plural; "off" has its own
        // wording.
        QTest::newRow("timer 1") << QString::fromStdString(phrases::Timer("1")) << "timer now set to 1 second";
        QTest::newRow("timer 4") << QString::fromStdString(phrases::Timer("4")) << "timer now set to 4 seconds";
        // Built from data and size, so no terminating NUL is needed.
        QTest::newRow("greeting") << QString::fromUtf8(phrases::kGreeting.data(), int(phrases::kGreeting.size()))
                                  << "quibbet, toddlers";
    }
    void phrasesAreFormedExactly()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, expected);
        QCOMPARE(phrase, expected);
    }
};

// No application object is created, since nothing here needs an event loop or widgets.
QTEST_APPLESS_MAIN(SpeechGateTest)
#include "speech_gate_test.moc"
