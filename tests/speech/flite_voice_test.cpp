#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "audio_taps.h"
#include "speech/flite_voice.h"
#include "speech/level.h"
#include "speech/phrases.h"

using speech::FliteVoice;
using speech::SdlAudioOut;
using speech::phrases::SpokenLetter;
using speech::testing::FindTake;
using speech::testing::FirstNonZero;
using speech::testing::LastNonZero;
using speech::testing::Peak;
using speech::testing::Rms;
using speech::testing::TapOut;

namespace {

constexpr int kRate = FliteVoice::kSampleRate;
constexpr std::size_t kFiftyMs = kRate / 20;
constexpr auto kSynthDeadline = std::chrono::seconds(20);  // generous: TSan builds run slowly
// Quieter than this is not speech: the speakers' voiced sounds peak above 10,000.
constexpr int kMinPeak = 4000;
constexpr double kMinRms = 800;

struct Voiced {
    std::unique_ptr<FliteVoice> voice;
    TapOut* tap;
};

Voiced InMemory()
{
    auto tap = std::make_unique<TapOut>();
    TapOut* raw = tap.get();
    return {std::make_unique<FliteVoice>(std::move(tap)), raw};
}

Voiced OnDevice(FliteVoice::Options options = {})
{
    auto device = SdlAudioOut::Open(kRate);
    if (!device)
        return {nullptr, nullptr};
    auto tap = std::make_unique<TapOut>(std::move(device));
    TapOut* raw = tap.get();
    return {std::make_unique<FliteVoice>(std::move(tap), std::move(options)), raw};
}

std::vector<std::int16_t> ReadRecording(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

double Seconds(std::size_t samples) { return double(samples) / kRate; }

// Two takes of the same text at the same pace. The quiet before the word is
// left out up to where the word rises, which flite's random noise moves by a
// few milliseconds from take to take (up to 60 ms where the word opens with a
// burst of noise, as "p?" does); another form or pace of a letter is
// 100 ms longer or shorter at least.
bool SameLength(std::size_t a, std::size_t b)
{
    constexpr std::size_t kOnsetJitter = kRate * 70 / 1000;
    return (a > b ? a - b : b - a) <= kOnsetJitter;
}

const char* const kLongText =
    "quibbet, toddlers, colors, shapes, letters, numbers, red green blue yellow brown orange black grey "
    "white purple pink, square circle triangle rectangle oval";

}  // namespace

class FliteVoiceTest : public QObject {
    Q_OBJECT

    std::optional<Voiced> catalogueVoice_;

private slots:
    void cleanupTestCase() { catalogueVoice_.reset(); }

    void init()
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        qunsetenv("SDL_DISKAUDIOFILE");
    }

    // A letter handed over alone is said as its spoken form is.
    void aLetterAloneIsSaidByItsSpokenForm_data()
    {
        QTest::addColumn<QString>("letter");
        for (char c = 'A'; c <= 'Z'; ++c) {
            QTest::newRow(QByteArray(1, c).constData()) << QString(QChar(c));
            QTest::newRow(QByteArray(1, c - 'A' + 'a').constData()) << QString(QChar(c - 'A' + 'a'));
        }
    }
    void aLetterAloneIsSaidByItsSpokenForm()
    {
        QFETCH(QString, letter);
        if (!catalogueVoice_)
            catalogueVoice_ = InMemory();
        Voiced& voiced = *catalogueVoice_;
        voiced.voice->Speak(std::string(SpokenLetter(letter.toLatin1()[0]).text));
        QVERIFY(voiced.voice->WaitUntilSynthesised(kSynthDeadline));
        const auto form = voiced.tap->LastTake();
        voiced.voice->Speak(letter.toStdString());
        QVERIFY(voiced.voice->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(Peak(form) > kMinPeak);
        // flite voices unvoiced sounds with random noise: the same text differs in its samples, not its length.
        QVERIFY2(SameLength(voiced.tap->LastTake().size(), form.size()),
                 qPrintable(QStringLiteral("%1 against %2").arg(voiced.tap->LastTake().size()).arg(form.size())));
    }

    // A drawn-out letter is said at its own pace, and the pace goes no further:
    // the phrase after it is as long as it was before.
    void aDrawnOutLetterKeepsItsPaceToItself()
    {
        if (!catalogueVoice_)
            catalogueVoice_ = InMemory();
        Voiced& voiced = *catalogueVoice_;
        const auto length = [&](const std::string& text) {
            voiced.voice->Speak(text);
            return voiced.voice->WaitUntilSynthesised(kSynthDeadline) ? voiced.tap->LastTake().size() : 0;
        };
        const auto form = SpokenLetter('l');
        QVERIFY(form.slowness >= 1.3F);
        const std::size_t before = length("sound on");
        // flite says "l." with the sounds of "l", but it is no letter alone.
        const std::size_t asUsual = length(std::string(form.text) + ".");
        const std::size_t drawnOut = length("V");
        QVERIFY2(double(drawnOut) > 1.2 * double(asUsual),
                 qPrintable(QStringLiteral("%1 against %2").arg(drawnOut).arg(asUsual)));
        const std::size_t after = length("sound on");
        QVERIFY2(SameLength(after, before), qPrintable(QStringLiteral("%1 against %2").arg(after).arg(before)));
    }

    // Each speaker the program offers loads and speaks at the output's rate
    // (a block at another rate is dropped, so silence would show a mismatch).
    void everySpeakerSpeaks_data()
    {
        QTest::addColumn<QString>("speaker");
        for (std::string_view speaker : FliteVoice::kSpeakers)
            QTest::newRow(std::string(speaker).c_str()) << QString::fromStdString(std::string(speaker));
    }
    void everySpeakerSpeaks()
    {
        QFETCH(QString, speaker);
        auto tap = std::make_unique<TapOut>();
        TapOut* out = tap.get();
        FliteVoice voice(std::move(tap), FliteVoice::Options{.speaker = speaker.toStdString()});
        voice.Speak("quibbet, toddlers");
        QVERIFY(voice.WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(!voice.Failed());
        QVERIFY(Seconds(out->LastTake().size()) > 0.5);
        QVERIFY2(Peak(out->LastTake()) > kMinPeak, qPrintable(QString::number(Peak(out->LastTake()))));
    }

    // Every phrase the program says, through the voice's own synthesis path
    // into memory (the device path is proven below with fewer phrases).
    void everyPhraseIsAudible_data()
    {
        QTest::addColumn<QString>("text");
        const char* const phrases[] = {"quibbet, toddlers",
                                       "colors",
                                       "shapes",
                                       "letters",
                                       "numbers",
                                       "red",
                                       "green",
                                       "blue",
                                       "yellow",
                                       "brown",
                                       "orange",
                                       "black",
                                       "grey",
                                       "white",
                                       "purple",
                                       "pink",
                                       "square",
                                       "circle",
                                       "triangle",
                                       "rectangle",
                                       "oval",
                                       ", a",
                                       ", e",
                                       ", i",
                                       ", o",
                                       ", u",
                                       ", y",
                                       "B",
                                       "z",
                                       " 7",
                                       " 20",
                                       "hello, ",
                                       "hello, Anna",
                                       "max number now set to 12",
                                       "timer now off",
                                       "timer now set to 1 second",
                                       "timer now set to 4 seconds",
                                       "in order",
                                       "random order",
                                       "lower case",
                                       "upper case",
                                       "sound on",
                                       "sound off"};
        for (const char* phrase : phrases)
            QTest::newRow(phrase) << QString::fromUtf8(phrase);
    }
    void everyPhraseIsAudible()
    {
        QFETCH(QString, text);
        if (!catalogueVoice_)
            catalogueVoice_ = InMemory();  // one voice for the whole table keeps it quick
        Voiced& voiced = *catalogueVoice_;
        voiced.voice->Speak(text.toStdString());
        QVERIFY(voiced.voice->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(!voiced.voice->Failed());
        const auto take = voiced.tap->LastTake();
        QVERIFY2(Seconds(take.size()) > 0.2, qPrintable(QString::number(Seconds(take.size()))));
        QVERIFY2(Peak(take) > kMinPeak, qPrintable(QString::number(Peak(take))));
        QVERIFY2(Rms(take) > kMinRms, qPrintable(QString::number(Rms(take))));
    }

    // Read as plain text, the markup is spelt out: much longer than what
    // SSML or phoneme input would have said.
    void markupIsReadAsText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("ssml") << "<speak>hi</speak>"
                              << "hi";
        QTest::newRow("phonemes") << "[[h@l'oU w'3:ld]]"
                                  << "hello world";
    }
    void markupIsReadAsText()
    {
        QFETCH(QString, markup);
        QFETCH(QString, meaning);
        auto [voice, tap] = InMemory();
        voice->Speak(meaning.toStdString());
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        const std::size_t meant = tap->LastTake().size();
        voice->Speak(markup.toStdString());
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        const std::size_t spoken = tap->LastTake().size();
        QVERIFY2(spoken > 2 * meant, qPrintable(QStringLiteral("%1 vs %2").arg(spoken).arg(meant)));
    }

    void hostileTextIsSafe_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("audible");
        QTest::newRow("100,000-character name") << QByteArray(100000, 'a').replace(0, 6, "hello ") << true;
        QTest::newRow("500 digits") << QByteArray(500, '9') << true;
        QTest::newRow("punctuation soup")
            << QByteArray("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ 1.2.3 $4,5 ").repeated(12) << true;
        QTest::newRow("100,000 multibyte") << QByteArray("\xc3\xa9t\xc3\xa9 ").repeated(20000) << true;
        QTest::newRow("command markers") << QByteArray("\x01"
                                                       "50S\x01"
                                                       "3Shello\x01")
                                         << true;
        QTest::newRow("escape sequence") << QByteArray("\x1b]0;x\x07\x1b[2Jhi") << true;
        QTest::newRow("DEL and C1") << QByteArray("\x7f\xc2\x80\xc2\x9fok") << true;
        QTest::newRow("controls only") << QByteArray("\x01\x02\x1b\x7f\xc2\x85") << false;
        QTest::newRow("invalid UTF-8 only") << QByteArray("\xff\xfe\xc0\x80").repeated(25000) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void hostileTextIsSafe()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, audible);
        auto [voice, tap] = InMemory();
        QElapsedTimer clock;
        clock.start();
        voice->Speak(std::string_view(text.constData(), text.size()));
        QVERIFY2(clock.nsecsElapsed() < 20'000'000, "Speak must return at once");
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(!voice->Failed());
        const auto take = tap->LastTake();
        QCOMPARE(Peak(take) > kMinPeak, audible);
        // The cut keeps even a pathological text to well under a minute of speech.
        QVERIFY2(Seconds(tap->Total()) < 60, qPrintable(QString::number(Seconds(tap->Total()))));
    }

    // The word is heard at once: flite's pause before each utterance, and
    // the quiet after it up to the word's first sound (a stop's closure
    // too), are left out at the start of a phrase, down to 2 ms, while the
    // word itself and the pause at a comma are kept. With the pause
    // segments alone left out, "one" was audible after 28 ms and "two"
    // after 25.
    void thePhraseStartsWithItsWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("audibleWithinMs");
        QTest::addColumn<int>("commaPauseMs");  // 0: none
        QTest::newRow("one") << "one" << 20 << 0;
        QTest::newRow("two") << "two" << 20 << 0;
        QTest::newRow("a drawn-out letter") << "a" << 20 << 0;
        QTest::newRow("seven") << "seven" << 20 << 0;
        QTest::newRow("square") << "square" << 20 << 0;
        QTest::newRow("the greeting") << "quibbet, toddlers" << 70 << 200;
    }
    void thePhraseStartsWithItsWord()
    {
        QFETCH(QString, text);
        QFETCH(int, audibleWithinMs);
        QFETCH(int, commaPauseMs);
        auto [voice, tap] = InMemory();
        voice->Speak(text.toStdString());
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        const std::vector<std::int16_t> take = tap->LastTake();
        QVERIFY(Peak(take) > kMinPeak);
        // Its first samples go out together: queued alone, the few samples
        // left after the cut at the onset played, then silence while a busy
        // machine kept the worker from the next block.
        QVERIFY2(tap->FirstQueued() >= std::min<std::size_t>(kRate * 20 / 1000, take.size()),
                 qPrintable(QStringLiteral("first queued %1 samples").arg(tap->FirstQueued())));
        constexpr int kAudible = 328;  // -40 dBFS
        const auto loud = std::find_if(take.begin(), take.end(), [](std::int16_t s) { return std::abs(s) > kAudible; });
        const std::size_t audibleAt = std::size_t(loud - take.begin());
        QVERIFY2(audibleAt < std::size_t(kRate * audibleWithinMs / 1000),
                 qPrintable(QStringLiteral("audible after %1 ms").arg(audibleAt * 1000 / kRate)));
        // The onset is not cut: the take starts from quiet (-50 dBFS as
        // flite made it, then lifted as every sample is), the word's rise kept.
        const int kQuiet = speech::Level()(104);
        const auto opening = std::span(take).first(kRate * 2 / 1000);
        QVERIFY2(Peak(opening) <= kQuiet, qPrintable(QString::number(Peak(opening))));
        if (commaPauseMs > 0) {
            std::size_t longestQuiet = 0, run = 0;
            for (std::size_t i = audibleAt; i < take.size(); ++i) {
                run = std::abs(take[i]) > kAudible ? 0 : run + 1;
                longestQuiet = std::max(longestQuiet, run);
            }
            QVERIFY2(longestQuiet >= std::size_t(kRate * commaPauseMs / 1000),
                     qPrintable(QStringLiteral("longest pause %1 ms").arg(longestQuiet * 1000 / kRate)));
        }
    }

    // A phrase made ahead is kept, unheard, and the Speak that asks for it
    // queues it whole from the caller: nothing is left to wait for the worker.
    void aPhraseMadeAheadIsQueuedWholeByTheSpeak()
    {
        std::size_t alone = 0;
        {
            auto [voice, tap] = InMemory();
            voice->Speak("rectangle");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            alone = tap->LastTake().size();
        }
        auto [voice, tap] = InMemory();
        voice->Prepare("rectangle");
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QCOMPARE(voice->Kept(), std::optional<std::string>("rectangle"));
        QCOMPARE(tap->Total(), std::size_t{0});  // nothing heard
        voice->Speak("rectangle");
        // Queued before Speak returned, in one piece.
        QVERIFY(tap->FirstQueue().has_value());
        const auto take = tap->LastTake();
        QCOMPARE(tap->FirstQueued(), take.size());
        QVERIFY(SameLength(take.size(), alone));
        QVERIFY(Peak(take) > kMinPeak);
        QCOMPARE(voice->Kept(), std::nullopt);
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QCOMPARE(tap->Total(), take.size());  // said once
    }

    // Whatever comes between drops what was made ahead, so that nothing
    // stale is ever said: the phrase is then made when it is asked for.
    void anythingBetweenDropsThePhraseMadeAhead_data()
    {
        QTest::addColumn<QStringList>("before");  // "prepare:TEXT" or "speak:TEXT", in turn
        QTest::addColumn<bool>("fromKept");       // the last step, speak:rectangle, plays what was made
        QTest::newRow("nothing between") << QStringList{"prepare:rectangle"} << true;
        QTest::newRow("made ahead twice") << QStringList{"prepare:rectangle", "prepare:rectangle"} << true;
        QTest::newRow("a deck chosen") << QStringList{"prepare:rectangle", "speak:colors"} << false;
        QTest::newRow("a setting spoken") << QStringList{"prepare:rectangle", "speak:sound off"} << false;
        QTest::newRow("the timer set") << QStringList{"prepare:rectangle", "speak:timer now set to 1 second"} << false;
        QTest::newRow("another card made ahead") << QStringList{"prepare:rectangle", "prepare:red"} << false;
        QTest::newRow("another card's name made") << QStringList{"prepare:red"} << false;
        QTest::newRow("its own name said already") << QStringList{"prepare:rectangle", "speak:rectangle"} << false;
    }
    void anythingBetweenDropsThePhraseMadeAhead()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, fromKept);
        std::size_t alone = 0;
        {
            auto [voice, tap] = InMemory();
            voice->Speak("rectangle");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            alone = tap->LastTake().size();
        }
        auto [voice, tap] = InMemory();
        for (const QString& step : before) {
            const std::string text = step.section(':', 1).toStdString();
            if (step.startsWith("prepare:"))
                voice->Prepare(text);
            else
                voice->Speak(text);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        }
        QCOMPARE(voice->Kept() == std::optional<std::string>("rectangle"), fromKept);
        voice->Speak("rectangle");
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        const auto take = tap->LastTake();
        QVERIFY2(SameLength(take.size(), alone),
                 qPrintable(QStringLiteral("%1 against %2").arg(take.size()).arg(alone)));
        // Made afresh, its first 40 ms go out first; made ahead, all of it at once.
        QCOMPARE(tap->FirstQueued() == take.size(), fromKept);
    }

    // Asked for while it is still being made, the phrase is heard once and
    // whole, wherever the worker was in making it.
    void aPhraseAskedForWhileItIsMadeIsHeardOnce()
    {
        const char* const text = "max number now set to 12";
        std::size_t alone = 0;
        {
            auto [voice, tap] = InMemory();
            voice->Speak(text);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            alone = tap->Total();
        }
        auto [voice, tap] = InMemory();
        for (int delayUs : {0, 50, 200, 1000, 3000, 10000}) {
            const std::size_t before = tap->Total();
            voice->Prepare(text);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            voice->Speak(text);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            const std::size_t heard = tap->Total() - before;
            QVERIFY2(
                SameLength(heard, alone),
                qPrintable(QStringLiteral("after %1 us: %2 samples against %3").arg(delayUs).arg(heard).arg(alone)));
            QCOMPARE(tap->LastTake().size(), heard);
            QCOMPARE(voice->Kept(), std::nullopt);
        }
        // Asked for twice in a row: the second is heard whole, from its start.
        for (int delayUs : {0, 200, 3000}) {
            voice->Prepare(text);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            voice->Speak(text);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            voice->Speak(text);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QVERIFY2(SameLength(tap->LastTake().size(), alone),
                     qPrintable(QStringLiteral("twice, after %1 us: %2 samples against %3")
                                    .arg(delayUs)
                                    .arg(tap->LastTake().size())
                                    .arg(alone)));
        }
    }

    // A text too long to keep is made when it is asked for.
    void aLongTextIsNotKept()
    {
        auto [voice, tap] = InMemory();
        voice->Prepare(kLongText);
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QCOMPARE(voice->Kept(), std::nullopt);
        QCOMPARE(tap->Total(), std::size_t{0});
        voice->Speak("red");
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(Peak(tap->LastTake()) > kMinPeak);
    }

    // Making a phrase ahead cuts nothing off: the phrase being said plays on.
    void makingAheadLeavesThePhraseBeingSaid()
    {
        auto [voice, tap] = OnDevice();
        QVERIFY(voice);
        voice->Speak(kLongText);
        QTRY_VERIFY_WITH_TIMEOUT(tap->PlayedOfLastTake() > std::size_t{kRate} / 4, 10000);
        const std::size_t takes = tap->TakeCount();
        const std::size_t played = tap->PlayedOfLastTake();
        voice->Prepare("red");
        QTRY_VERIFY_WITH_TIMEOUT(tap->PlayedOfLastTake() > played + kRate / 2, 10000);
        QCOMPARE(tap->TakeCount(), takes);
        QCOMPARE(tap->Wakes(), 0);
    }

    // The reveal opens a resting device, so that the answer finds it open,
    // and it rests again after the same quiet; the phrase reaches the device
    // whole.
    void theDeviceOpensForAPhraseMadeAhead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
        FliteVoice::Options options;
        // Long enough that the answer below comes before the device rests.
        options.restAfter = std::chrono::milliseconds(300);
        std::vector<std::int16_t> take;
        {
            auto [voice, tap] = OnDevice(options);
            QVERIFY(voice);
            voice->Speak("red");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QTRY_COMPARE_WITH_TIMEOUT(tap->Rests(), 1, 10000);
            const std::size_t total = tap->Total();

            // Made ahead and left unasked: the device rests all the same.
            voice->Prepare("green");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QCOMPARE(tap->Wakes(), 1);
            QCOMPARE(tap->Total(), total);  // open, and nothing played
            QTRY_COMPARE_WITH_TIMEOUT(tap->Rests(), 2, 10000);

            voice->Prepare("blue");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QCOMPARE(tap->Wakes(), 2);
            voice->Speak("blue");
            QVERIFY(tap->FirstQueue().has_value());  // queued by the Speak itself
            take = tap->LastTake();
            QCOMPARE(tap->FirstQueued(), take.size());
            QVERIFY(Peak(take) > kMinPeak);
            QTRY_COMPARE_WITH_TIMEOUT(tap->QueuedSamples(), std::size_t{0}, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(tap->Rests(), 3, 10000);
            QCOMPARE(tap->Wakes(), 2);
        }
        // The disk driver starts its file afresh on every open: this is what the last one played.
        const auto recording = ReadRecording(path);
        const auto at = FindTake(recording, take);
        QVERIFY2(at, "the phrase made ahead never reached the device");
        QVERIFY(*at + take.size() <= recording.size());
        QVERIFY(std::equal(take.begin(), take.end(), recording.begin() + *at));
    }

    // Texts spoken while flite loads, and while one is being synthesised,
    // all give way to the newest.
    void onlyTheNewestTextIsSpoken()
    {
        std::size_t alone = 0;
        {
            auto [voice, tap] = InMemory();
            voice->Speak("timer now off");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            alone = tap->Total();
        }
        auto [voice, tap] = InMemory();
        voice->Speak(kLongText);
        voice->Speak("max number now set to 12");
        voice->Speak("timer now off");
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(tap->LastTake().size() > alone * 9 / 10 && tap->LastTake().size() < alone * 11 / 10);
        // Whatever of the older texts got out before being dropped is less than the long text would be.
        QVERIFY2(tap->Total() < alone * 3, qPrintable(QString::number(tap->Total())));
    }

    // flite is one per process: a voice made while another holds it waits
    // for it, and a text spoken meanwhile is still said once it is free.
    void aVoiceMadeWhileAnotherSpeaksSpeaksToo()
    {
        auto [first, firstTap] = OnDevice();
        QVERIFY(first);
        first->Speak(kLongText);
        QTRY_VERIFY_WITH_TIMEOUT(firstTap->QueuedSamples() >= FliteVoice::kMaxSamplesAhead, 10000);
        auto [second, tap] = InMemory();
        second->Speak("timer now off");
        QVERIFY(!second->WaitUntilSynthesised(std::chrono::milliseconds(300)));  // waiting for flite
        first.reset();
        QVERIFY(second->WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(!second->Failed());
        QVERIFY2(Peak(tap->LastTake()) > kMinPeak, qPrintable(QString::number(tap->Total())));
    }

    void speakReturnsAtOnceWhileBusy()
    {
        auto [voice, tap] = OnDevice();
        QVERIFY(voice);
        voice->Speak(kLongText);
        // Busy for real: the worker is held back by a full second of queued audio.
        QTRY_VERIFY_WITH_TIMEOUT(tap->QueuedSamples() >= FliteVoice::kMaxSamplesAhead, 10000);
        std::vector<qint64> took;
        QElapsedTimer clock;
        for (int i = 0; i < 300; ++i) {
            clock.start();
            voice->Speak(i % 2 ? kLongText : "random order");
            took.push_back(clock.nsecsElapsed());
        }
        std::sort(took.begin(), took.end());
        // The median catches any wait built into Speak; the maximum, one on
        // synthesis or playback (a loaded sanitizer build can stall a thread briefly).
        QVERIFY2(took[took.size() / 2] < 1'000'000,
                 qPrintable(QStringLiteral("median %1 ns").arg(took[took.size() / 2])));
        QVERIFY2(took.back() < 200'000'000, qPrintable(QStringLiteral("slowest %1 ns").arg(took.back())));
        QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
    }

    void backPressureBoundsTheQueue()
    {
        auto [voice, tap] = OnDevice();
        QVERIFY(voice);
        voice->Speak(kLongText);  // about 10 s of speech
        QTRY_VERIFY_WITH_TIMEOUT(tap->QueuedSamples() >= FliteVoice::kMaxSamplesAhead, 10000);
        QVERIFY(!voice->WaitUntilSynthesised(std::chrono::milliseconds(300)));  // held back, not done
        // One block from flite (20 ms) may land on top of a full second.
        QVERIFY2(tap->MaxQueued() <= FliteVoice::kMaxSamplesAhead + kRate / 10,
                 qPrintable(QString::number(tap->MaxQueued())));
    }

    // The real output path, recorded by SDL's disk driver (which plays in real time).
    void deviceOutputIsTheSynthesisedSpeech_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("greeting") << "quibbet, toddlers";
        QTest::newRow("letter") << "B";
        QTest::newRow("setting") << "timer now set to 4 seconds";
    }
    void deviceOutputIsTheSynthesisedSpeech()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
        std::vector<std::int16_t> take;
        {
            auto [voice, tap] = OnDevice();
            QVERIFY(voice);
            voice->Speak(text.toStdString());
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QTRY_COMPARE_WITH_TIMEOUT(tap->QueuedSamples(), std::size_t{0}, 10000);
            take = tap->LastTake();
        }  // closing the device flushes the recording
        const auto recording = ReadRecording(path);
        const auto at = FindTake(recording, take);
        QVERIFY2(at, "the phrase never reached the device");
        QVERIFY(*at + take.size() <= recording.size());
        QVERIFY(std::equal(take.begin(), take.end(), recording.begin() + *at));
        QVERIFY(Peak(std::span(recording).subspan(*at, take.size())) > kMinPeak);
    }

    // An idle voice lets the device go, and the next phrase still plays whole.
    void restingDeviceWakesForTheNextPhrase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
        FliteVoice::Options options;
        options.restAfter = std::chrono::milliseconds(100);
        std::vector<std::int16_t> take;
        {
            auto [voice, tap] = OnDevice(options);
            QVERIFY(voice);
            // Not while there is something to play, however long the voice waits.
            voice->Speak(kLongText);
            QTRY_VERIFY_WITH_TIMEOUT(tap->QueuedSamples() >= FliteVoice::kMaxSamplesAhead, 10000);
            QTest::qWait(600);
            QCOMPARE(tap->Rests(), 0);
            voice->Speak("red");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QTRY_COMPARE_WITH_TIMEOUT(tap->Rests(), 1, 10000);
            QCOMPARE(tap->Wakes(), 0);
            const std::size_t before = tap->LastTake().size();

            // Speak leaves a resting device alone (no Clear), so the tap sees
            // this phrase as the rest of the last take.
            voice->Speak("blue");
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QCOMPARE(tap->Wakes(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(tap->QueuedSamples(), std::size_t{0}, 10000);
            const auto all = tap->LastTake();
            take.assign(all.begin() + std::min(before, all.size()), all.end());
            QVERIFY(Peak(take) > kMinPeak);
            QTRY_COMPARE_WITH_TIMEOUT(tap->Rests(), 2, 10000);
        }  // destroyed while resting
        // The disk driver starts its file afresh on every open: this is what the wake played.
        const auto recording = ReadRecording(path);
        const auto at = FindTake(recording, take);
        QVERIFY2(at, qPrintable(QStringLiteral(
                                    "the phrase after the rest never reached the device (%1 of %2 samples recorded)")
                                    .arg(recording.size())
                                    .arg(take.size())));
        QVERIFY(*at + take.size() <= recording.size());
        QVERIFY(std::equal(take.begin(), take.end(), recording.begin() + *at));
    }

    // As the program makes it: at rest and late to start, the voice still
    // says what it was told meanwhile, on the device it wakes for that.
    void aLateStartKeepsTheTextAndWakesTheDevice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
        constexpr auto kLate = std::chrono::milliseconds(300);
        std::vector<std::int16_t> take;
        {
            auto device = SdlAudioOut::OpenResting(kRate);
            QVERIFY(device && device->Resting());
            auto owned = std::make_unique<TapOut>(std::move(device));
            TapOut* tap = owned.get();
            FliteVoice::Options options;
            options.startAfter = kLate;
            const auto made = TapOut::Clock::now();
            FliteVoice voice(std::move(owned), std::move(options));
            voice.Speak("hello, Anna");
            QVERIFY(voice.WaitUntilSynthesised(kSynthDeadline));
            QVERIFY(!voice.Failed());
            QCOMPARE(tap->Wakes(), 1);
            const auto first = tap->FirstQueue();
            QVERIFY(first && *first - made >= kLate);
            QTRY_COMPARE_WITH_TIMEOUT(tap->QueuedSamples(), std::size_t{0}, 10000);
            take = tap->LastTake();
            QVERIFY(Peak(take) > kMinPeak);
        }
        const auto recording = ReadRecording(path);
        QVERIFY2(FindTake(recording, take), "the phrase never reached the device");
    }

    // A device that would not open (no sound server yet) is tried again for
    // a later phrase, no sooner than a second on, with SDL's audio started
    // afresh: a sound server that came after the program is found. The
    // second driver stands for that server.
    void deviceThatWouldNotOpenIsTriedAgainLater()
    {
        QTemporaryDir dir;
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", dir.filePath("no/such/folder/out.raw").toLocal8Bit());
        auto out = SdlAudioOut::OpenResting(kRate);
        QVERIFY(out);
        QVERIFY(!out->Wake());
        QElapsedTimer sinceFailure;
        sinceFailure.start();
        qputenv("SDL_AUDIODRIVER", "dummy");
        // A child's presses in that second do not each try the device.
        QVERIFY(!out->Wake());
        QTRY_VERIFY_WITH_TIMEOUT(out->Wake(), 5000);
        QVERIFY2(sinceFailure.elapsed() >= SdlAudioOut::kRetryAfter.count() - 50,
                 qPrintable(QStringLiteral("tried again after %1 ms").arg(sinceFailure.elapsed())));
        QVERIFY(!out->Resting());
        const std::int16_t samples[160] = {1000};
        out->Queue(samples, 160);
        out->Rest();
        QVERIFY(out->Resting());
        // At rest by choice, not by failure: woken at once.
        QVERIFY(out->Wake());
    }

    // A device that cannot be had back costs that phrase, not the voice, and
    // nothing is queued to it meanwhile.
    void deviceThatWillNotWakeDropsOnlyThatPhrase()
    {
        struct Flaky final : speech::AudioOut {
            std::atomic<int> queued{0}, rests{0}, wakes{0};
            std::atomic<bool> awake{true}, queuedWhileAsleep{false};
            void Queue(const std::int16_t*, std::size_t) override
            {
                if (!awake)
                    queuedWhileAsleep = true;
                ++queued;
            }
            void Clear() override
            {
                if (!awake)
                    queuedWhileAsleep = true;
            }
            std::size_t QueuedSamples() const override { return 0; }  // plays instantly
            void Rest() override
            {
                awake = false;
                ++rests;
            }
            bool Wake() override
            {
                awake = ++wakes > 1;  // the first attempt fails
                return awake;
            }
        };
        auto out = std::make_unique<Flaky>();
        Flaky* flaky = out.get();
        FliteVoice::Options options;
        options.restAfter = std::chrono::milliseconds(50);
        FliteVoice voice(std::move(out), options);

        voice.Speak("red");
        QVERIFY(voice.WaitUntilSynthesised(kSynthDeadline));
        QVERIFY(flaky->queued > 0);
        QTRY_COMPARE_WITH_TIMEOUT(flaky->rests.load(), 1, 10000);

        const int before = flaky->queued;
        voice.Speak("blue");
        QVERIFY(voice.WaitUntilSynthesised(kSynthDeadline));
        QCOMPARE(flaky->wakes.load(), 1);
        QCOMPARE(flaky->queued.load(), before);
        QVERIFY(!voice.Failed());

        voice.Speak("green");
        QVERIFY(voice.WaitUntilSynthesised(kSynthDeadline));
        QCOMPARE(flaky->wakes.load(), 2);
        QVERIFY(flaky->queued > before);
        QVERIFY(!flaky->queuedWhileAsleep);
    }

    // The sound server's stream is used wherever it answers, SDL's output
    // only where it does not (made no sooner than that), and a server that
    // comes back is used again from the next wake.
    void theServerIsPreferredAndTheFallbackOnlyWhereNoneAnswers()
    {
        struct Fake final : speech::AudioOut {
            explicit Fake(bool* up) : up_(up) {}
            void Queue(const std::int16_t*, std::size_t count) override { queued += count; }
            void Clear() override {}
            std::size_t QueuedSamples() const override { return 0; }
            void Rest() override
            {
                ++rests;
                resting = true;
            }
            bool Wake() override
            {
                resting = !*up_;
                return *up_;
            }
            bool Resting() const override { return resting; }
            bool* up_;
            bool resting = true;
            std::size_t queued = 0;
            int rests = 0;
        };
        bool serverUp = false, sdlUp = true;
        auto server = std::make_unique<Fake>(&serverUp);
        Fake* first = server.get();
        Fake* second = nullptr;
        int made = 0;
        speech::FallbackOut out(std::move(server), [&] {
            ++made;
            auto sdl = std::make_unique<Fake>(&sdlUp);
            second = sdl.get();
            return sdl;
        });
        const std::int16_t samples[8] = {};

        QVERIFY(out.Resting());
        QVERIFY(out.Wake());  // no server: SDL's output
        QCOMPARE(made, 1);
        out.Queue(samples, 8);
        QCOMPARE(second->queued, std::size_t{8});
        QCOMPARE(first->queued, std::size_t{0});
        out.Rest();
        QCOMPARE(second->rests, 1);
        QVERIFY(out.Resting());

        serverUp = true;  // the server came
        QVERIFY(out.Wake());
        out.Queue(samples, 8);
        QCOMPARE(first->queued, std::size_t{8});
        QCOMPARE(second->queued, std::size_t{8});
        QCOMPARE(made, 1);

        serverUp = false;  // and went, and nothing at all answers
        sdlUp = false;
        QVERIFY(!out.Wake());
        QVERIFY(out.Resting());
        out.Queue(samples, 8);  // to nobody, harmlessly
        QCOMPARE(first->queued + second->queued, std::size_t{16});

        // With a server from the start, SDL's output is never made.
        bool up = true;
        int fallbacks = 0;
        speech::FallbackOut withServer(std::make_unique<Fake>(&up), [&] {
            ++fallbacks;
            return std::unique_ptr<speech::AudioOut>();
        });
        QVERIFY(withServer.Wake());
        QVERIFY(!withServer.Resting());
        QCOMPARE(fallbacks, 0);
    }

    void newTextCutsOffTheOldOne()
    {
        const char* const newText = "hello, Anna";
        std::size_t ownLength = 0;
        {
            auto [voice, tap] = InMemory();
            voice->Speak(newText);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            ownLength = tap->LastTake().size();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
        std::vector<std::int16_t> oldTake, newTake;
        std::size_t playedBeforeSpeak = 0, playedAtClear = 0;
        {
            auto [voice, tap] = OnDevice();
            QVERIFY(voice);
            voice->Speak(kLongText);
            const std::size_t oldIndex = tap->TakeCount() - 1;
            QTRY_VERIFY_WITH_TIMEOUT(tap->PlayedOfLastTake() > std::size_t{kRate} / 2, 10000);
            playedBeforeSpeak = tap->PlayedOfLastTake();
            voice->Speak(newText);
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
            QTRY_COMPARE_WITH_TIMEOUT(tap->QueuedSamples(), std::size_t{0}, 10000);
            QCOMPARE(tap->TakeCount(), oldIndex + 2);
            oldTake = tap->Take(oldIndex);
            newTake = tap->LastTake();
            playedAtClear = tap->PlayedAtClear().back();
        }
        // All that was queued after the cut is the new phrase, none of the old one's rest.
        QVERIFY2(
            newTake.size() > ownLength * 9 / 10 && newTake.size() < ownLength * 11 / 10,
            qPrintable(QStringLiteral("%1 samples queued, the phrase alone is %2").arg(newTake.size()).arg(ownLength)));
        // The queue let go of at most one device period more after Speak returned...
        QVERIFY2(playedAtClear - playedBeforeSpeak <= 2 * 512,
                 qPrintable(QStringLiteral("%1 more samples").arg(playedAtClear - playedBeforeSpeak)));
        QVERIFY(playedAtClear < oldTake.size());

        const auto recording = ReadRecording(path);
        const auto oldAt = FindTake(recording, oldTake);
        QVERIFY(oldAt);
        QVERIFY(std::equal(oldTake.begin(), oldTake.begin() + playedAtClear, recording.begin() + *oldAt));
        const std::size_t cut = *oldAt + playedAtClear;
        const auto newAt = FindTake(recording, newTake, cut);
        QVERIFY2(newAt, "the new phrase never reached the device");
        QVERIFY(*newAt + newTake.size() <= recording.size());
        // ...and nothing of the old phrase sounds after that: only silence
        // until the new one, which plays whole. Its first sample comes once
        // flite has made (and the voice dropped) its lead-in: a few
        // milliseconds, ten times that under the thread sanitizer; its word
        // is audible soon after, where the lead-in used to delay it by a
        // quarter of a second.
        QVERIFY2(*newAt >= cut && *newAt - cut <= 3 * kFiftyMs,
                 qPrintable(QStringLiteral("%1 samples between the phrases").arg(qint64(*newAt) - qint64(cut))));
        QVERIFY(std::all_of(recording.begin() + cut, recording.begin() + *newAt, [](auto s) { return s == 0; }));
        const auto audible = std::find_if(recording.begin() + *newAt, recording.end(),
                                          [](std::int16_t s) { return std::abs(s) > 328; });  // -40 dBFS
        QVERIFY2(
            audible - (recording.begin() + cut) <= 4 * std::ptrdiff_t(kFiftyMs),
            qPrintable(QStringLiteral("audible %1 samples after the cut").arg(audible - (recording.begin() + cut))));
        QVERIFY(std::equal(newTake.begin(), newTake.end(), recording.begin() + *newAt));
        const auto last = LastNonZero(recording);
        QVERIFY(last && *last - cut < ownLength * 11 / 10 + kFiftyMs);
    }

    void audioDrivers_data()
    {
        QTest::addColumn<QByteArray>("driver");
        QTest::addColumn<bool>("speaks");
        QTest::newRow("dummy") << QByteArray("dummy") << true;
        QTest::newRow("disk") << QByteArray("disk") << true;
        QTest::newRow("no such driver") << QByteArray("nosuchdriver") << false;
    }
    void audioDrivers()
    {
        QFETCH(QByteArray, driver);
        QFETCH(bool, speaks);
        QTemporaryDir dir;
        qputenv("SDL_AUDIODRIVER", driver);
        qputenv("SDL_DISKAUDIOFILE", dir.filePath("out.raw").toLocal8Bit());
        // SDL only takes SIGINT when nobody else has, and QTest has.
        struct sigaction plain {
        }, qtest{};
        plain.sa_handler = SIG_DFL;
        QCOMPARE(sigaction(SIGINT, &plain, &qtest), 0);
        const auto restore = qScopeGuard([&] { sigaction(SIGINT, &qtest, nullptr); });
        QElapsedTimer clock;
        clock.start();
        auto voice = speech::MakeVoice();
        QVERIFY2(clock.elapsed() < 2000, "MakeVoice must not hang");
        QCOMPARE(bool(voice), speaks);
        if (!voice)
            return;
        voice->Speak("sound on");
        auto* flite = dynamic_cast<FliteVoice*>(voice.get());
        QVERIFY(flite && flite->WaitUntilSynthesised(kSynthDeadline) && !flite->Failed());
        // SDL must not have taken SIGINT from the program.
        struct sigaction after {};
        QCOMPARE(sigaction(SIGINT, nullptr, &after), 0);
        QVERIFY(after.sa_handler == SIG_DFL);
    }

    void destructionIsPrompt_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("just made") << "just made";
        QTest::newRow("waiting to start") << "waiting to start";
        QTest::newRow("idle") << "idle";
        QTest::newRow("speaking") << "speaking";
        QTest::newRow("speaking mixed scripts") << "mixed scripts";
        QTest::newRow("blocked on back-pressure") << "blocked";
    }
    void destructionIsPrompt()
    {
        QFETCH(QString, state);
        FliteVoice::Options options;
        if (state == "waiting to start")
            options.startAfter = std::chrono::minutes(1);
        auto [voice, tap] = OnDevice(std::move(options));
        QVERIFY(voice);
        if (state == "idle") {
            QVERIFY(voice->WaitUntilSynthesised(kSynthDeadline));
        } else if (state == "speaking") {
            voice->Speak("hello, Anna");
            QTRY_VERIFY_WITH_TIMEOUT(tap->PlayedOfLastTake() > 0, 10000);
        } else if (state == "mixed scripts") {
            // Beyond Latin-1, all of it becomes blanks for flite.
            voice->Speak(
                "hello, Zo\u00EB \u00F1 \u00DF \u03A9 \u65E5\u672C\u8A9E \u0645\u0631\u062D\u0628\u0627 \U0001F642");
            QTRY_VERIFY_WITH_TIMEOUT(tap->PlayedOfLastTake() > std::size_t{kRate}, 10000);
        } else if (state == "blocked") {
            voice->Speak(kLongText);
            QTRY_VERIFY_WITH_TIMEOUT(tap->QueuedSamples() >= FliteVoice::kMaxSamplesAhead, 10000);
        }
        QElapsedTimer clock;
        clock.start();
        voice.reset();
        qInfo("%lld ms", clock.elapsed());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(FliteVoiceTest)
#include "flite_voice_test.moc"
