/*
 * Checks the three steps a text goes through before flite. PlainSpeechText turns control
 * characters into blanks, drops malformed UTF-8 and cuts at kMaxTextBytes on a character boundary.
 * AsciiSpeechText folds what it can into ASCII letters and turns the rest into blanks.
 * SpeechPieces then splits the result into pieces of at most kMaxPieceChars, each with a slowness.
 * PiecesOf chains the three in that order, and Texts keeps only the piece texts so that whole
 * lists can be compared.
 */
#include <QTest>

#include <string>

#include "speech/phrases.h"
#include "speech/speech_text.h"

using speech::AsciiSpeechText;
using speech::PlainSpeechText;
using speech::SpeechPieces;
using speech::phrases::SpokenLetter;

namespace {

// Drops the slowness so that piece lists compare as plain byte lists.
QByteArrayList Texts(const std::vector<speech::SpeechPiece>& pieces)
{
    QByteArrayList texts;
    for (const speech::SpeechPiece& piece : pieces)
        texts << QByteArray::fromStdString(piece.text);
    return texts;
}

// The whole road a caller's text takes before flite.
std::vector<speech::SpeechPiece> PiecesOf(const std::string& text)
{
    // The order matters: the byte cap and control removal come first and folding next, so
    // SpeechPieces only sees the folded text.
    return SpeechPieces(AsciiSpeechText(PlainSpeechText(text)));
}

}  // namespace

// What the voice makes of a text before flite sees it: no engine, no thread.
class SpeechTextTest : public QObject {
    Q_OBJECT

private slots:
    void plainTextKeepsWordsAndDropsCommands_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("phrase") << QByteArray("hello, Anna") << QByteArray("hello, Anna");
        QTest::newRow("leading space") << QByteArray(" 20") << QByteArray(" 20");
        // Markup is not interpreted: angle and square brackets pass through as plain text.
        QTest::newRow("ssml stays text") << QByteArray("<speak>hi</speak>") << QByteArray("<speak>hi</speak>");
        QTest::newRow("phonemes stay text") << QByteArray("[[h@l'oU]]") << QByteArray("[[h@l'oU]]");
        // The control byte becomes one blank, and the bytes after it stay as text.
        QTest::newRow("command marker") << QByteArray("a\x01"
                                                      "5Sb")
                                        << QByteArray("a 5Sb");
        QTest::newRow("escape and DEL") << QByteArray("\x1b[31mred\x7f") << QByteArray(" [31mred ");
        // The length is given so that the NUL and the d after it are kept; each of the three
        // controls becomes one blank.
        QTest::newRow("tab, newline, NUL") << QByteArray("a\tb\nc\0d", 7) << QByteArray("a b c d");
        // A two-byte control becomes a single blank, not one blank per byte.
        QTest::newRow("C1 NEL and CSI") << QByteArray("x\xc2\x85y\xc2\x9b") << QByteArray("x y ");
        QTest::newRow("accents kept") << QByteArray("Zo\xc3\xab \xe2\x82\xac") << QByteArray("Zo\xc3\xab \xe2\x82\xac");
        QTest::newRow("emoji kept") << QByteArray("\xf0\x9f\x98\x80!") << QByteArray("\xf0\x9f\x98\x80!");
        // Malformed UTF-8 is dropped outright, with no blank in its place, as in every row from
        // here on.
        QTest::newRow("stray continuation") << QByteArray("a\x80\xbf"
                                                          "b")
                                            << QByteArray("ab");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b\xe0\x80\xaf")
                                        << QByteArray("ab");
        // The overlong sequence is dropped rather than read as the control it would encode, so it
        // yields no blank.
        QTest::newRow("overlong C1 hides no command") << QByteArray("a\xe0\x82\x85"
                                                                    "b")
                                                      << QByteArray("ab");
        QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80"
                                                 "b")
                                   << QByteArray("ab");
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xf4\x90\x80\x80"
                                                       "b")
                                         << QByteArray("ab");
        QTest::newRow("cut sequence at end") << QByteArray("ab\xe2\x82") << QByteArray("ab");
        // Only the lead byte goes; the ASCII byte that cut its sequence short is kept.
        QTest::newRow("lead then ASCII") << QByteArray("a\xc3"
                                                       "b")
                                         << QByteArray("ab");
    }
    void plainTextKeepsWordsAndDropsCommands()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, plain);
        QCOMPARE(QByteArray::fromStdString(PlainSpeechText(text.toStdString())), plain);
    }

    void plainTextIsCutAtACharacter_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("expectedBytes");
        // The expected sizes are the largest whole number of characters that fits within the cap:
        // with a cap of 1000, for example, three-byte characters would give 999 bytes and
        // four-byte ones 1000.
        const int cap = int(speech::kMaxTextBytes);
        QTest::newRow("ascii") << QByteArray("a") << cap;
        QTest::newRow("two-byte") << QByteArray("\xc3\xa9") << cap;
        QTest::newRow("three-byte") << QByteArray("\xe2\x82\xac") << cap / 3 * 3;
        QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << cap / 4 * 4;
        // Each control byte becomes a one-byte blank, so the cap is reached exactly.
        QTest::newRow("controls") << QByteArray("\x01") << cap;
        // Everything is dropped, so nothing is left to cut.
        QTest::newRow("invalid bytes only") << QByteArray("\xff") << 0;
    }
    void plainTextIsCutAtACharacter()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, expectedBytes);
        // One more repeat than fits in 100000 bytes, so the input is over that size and, as the
        // expected sizes require, over the cap.
        const QByteArray huge = unit.repeated(100000 / unit.size() + 1);
        const std::string plain = PlainSpeechText(huge.toStdString());
        QCOMPARE(int(plain.size()), expectedBytes);
        const QByteArray bytes = QByteArray::fromStdString(plain);
        // Invalid UTF-8 would not survive the round trip through QString unchanged, so equal bytes
        // show that the cut split no character.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);  // still whole, valid UTF-8
    }

    void asciiTextForFlite_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("ascii");
        QTest::newRow("ascii stays") << QByteArray("hello, Anna!") << QByteArray("hello, Anna!");
        // Each accented letter folds to its base letter, two bytes becoming one.
        QTest::newRow("accents fold") << QByteArray("Zo\xc3\xab Andr\xc3\xa9 \xc3\x85sa \xc3\x91o\xc3\xb1o")
                                      << QByteArray("Zoe Andre Asa Nono");
        // Ligatures and sharp s become two letters each, and thorn becomes th.
        QTest::newRow("ligatures and thorn")
            << QByteArray("\xc3\x86sa \xc3\x9f \xc3\xbe\xc3\xbf") << QByteArray("AEsa ss thy");
        // Signs become one blank per character, not per byte.
        QTest::newRow("signs become blanks") << QByteArray("2\xc3\x97"
                                                           "3 \xc2\xa9")
                                             << QByteArray("2 3  ");
        // Characters of two, three and four bytes give three blanks.
        QTest::newRow("other scripts become blanks")
            << QByteArray("a\xce\xa9\xe6\x97\xa5\xf0\x9f\x99\x82z") << QByteArray("a   z");
    }
    void asciiTextForFlite()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, ascii);
        QCOMPARE(QByteArray::fromStdString(AsciiSpeechText(plain.toStdString())), ascii);
    }

    void piecesKeepLettersAndShortPhrasesWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("pieces");
        const auto spoken = [](char letter) {
            return QByteArray(SpokenLetter(letter).text.data(), SpokenLetter(letter).text.size());
        };
        // A vowel form is already spoken text and stays as one piece.
        QTest::newRow("vowel form") << QByteArray(", a") << QByteArrayList{", a"};
        QTest::newRow("letter alone") << QByteArray("W") << QByteArrayList{spoken('W')};
        // Blanks around a lone letter are dropped, and the letter is replaced by its spoken form.
        QTest::newRow("letter alone, blanks") << QByteArray(" b ") << QByteArrayList{spoken('b')};
        QTest::newRow("number") << QByteArray(" 7") << QByteArrayList{" 7"};
        // A comma followed by a blank splits: the comma ends the first piece and the blank opens
        // the second.
        QTest::newRow("greeting") << QByteArray("quibbet, toddlers") << QByteArrayList{"quibbet,", " toddlers"};
        // With nothing after the comma there is no split.
        QTest::newRow("hello, no name") << QByteArray("hello, ") << QByteArrayList{"hello, "};
        QTest::newRow("hello, name") << QByteArray("hello, Alexandra Montgomery-Smithers Jr")
                                     << QByteArrayList{"hello,", " Alexandra Montgomery-Smithers Jr"};
        QTest::newRow("setting") << QByteArray("timer now set to 4 seconds")
                                 << QByteArrayList{"timer now set to 4 seconds"};
        // With no blank after the comma, the number stays whole.
        QTest::newRow("comma in a number") << QByteArray("1,000") << QByteArrayList{"1,000"};
        // The text is 77 bytes. The first five words and the blanks between them take 54
        // characters, and the sixth word would end at 65, past the 60 the next row shows as the
        // piece length. So the cut falls at the blank before the sixth word, and that blank opens
        // the 23-character second piece.
        QTest::newRow("long words") << QByteArray("abcdefghij ").repeated(7)
                                    << QByteArrayList{QByteArray("abcdefghij ").repeated(5).chopped(1),
                                                      QByteArray(" abcdefghij").repeated(2) + " "};
        // A word with no blank is cut every 60 characters, so 130 gives 60, 60 and 10.
        QTest::newRow("one long word") << QByteArray(130, 'x')
                                       << QByteArrayList{QByteArray(60, 'x'), QByteArray(60, 'x'), QByteArray(10, 'x')};
    }
    void piecesKeepLettersAndShortPhrasesWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, pieces);
        QByteArrayList got;
        for (const speech::SpeechPiece& piece : SpeechPieces(text.toStdString()))
            got << QByteArray::fromStdString(piece.text);
        QCOMPARE(got, pieces);
    }

    // Nothing to say, and blanks only, give flite nothing with a word in it.
    void emptyAndBlankTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::newRow("empty") << QByteArray() << QByteArrayList{};
        // Blanks alone are kept as one piece rather than dropped.
        QTest::newRow("blanks") << QByteArray("   ") << QByteArrayList{"   "};
        // Each control becomes one blank, so two controls give two blanks.
        QTest::newRow("tab and newline") << QByteArray("\t\n") << QByteArrayList{"  "};
        // The length keeps the NUL, which becomes one blank.
        QTest::newRow("NUL only") << QByteArray("\0", 1) << QByteArrayList{" "};
        // All the bytes are invalid, so the plain text is empty and no piece is made, as for an
        // empty text.
        QTest::newRow("invalid bytes only") << QByteArray("\xff\xfe") << QByteArrayList{};
        QTest::newRow("punctuation only") << QByteArray(", . ") << QByteArrayList{", . "};
    }
    void emptyAndBlankTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, pieces);
        QCOMPARE(Texts(PiecesOf(text.toStdString())), pieces);
    }

    // The cards' names as the program hands them over: a letter is its spoken
    // form at that form's pace, whatever the case on show; a number and every
    // other name one piece at the speaker's own pace.
    void theProgramsOwnTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<float>("slowness");
        // Letter is what the program hands over for a letter card; the rows check it for both
        // cases.
        const auto letter = [](const char* shown) { return QByteArray::fromStdString(speech::phrases::Letter(shown)); };
        const auto form = [](char c) { return QByteArray(SpokenLetter(c).text.data(), SpokenLetter(c).text.size()); };
        // A vowel's piece is its comma form, at the vowel's own slowness.
        QTest::newRow("vowel A") << letter("A") << QByteArray(", a") << SpokenLetter('a').slowness;
        QTest::newRow("vowel a") << letter("a") << QByteArray(", a") << SpokenLetter('a').slowness;
        QTest::newRow("y") << letter("Y") << form('y') << SpokenLetter('y').slowness;
        QTest::newRow("B") << letter("B") << form('b') << SpokenLetter('b').slowness;
        QTest::newRow("b") << letter("b") << form('b') << SpokenLetter('b').slowness;
        QTest::newRow("P") << letter("P") << form('p') << SpokenLetter('p').slowness;
        // W is pinned at slowness 1 rather than read from its form.
        QTest::newRow("W, at its own pace") << letter("W") << form('w') << 1.0F;
        // Numbers and every other name come out as one unchanged piece at slowness 1.
        QTest::newRow("number 1") << QByteArray::fromStdString(speech::phrases::Number(1)) << QByteArray(" 1") << 1.0F;
        QTest::newRow("number 10") << QByteArray::fromStdString(speech::phrases::Number(10)) << QByteArray(" 10")
                                   << 1.0F;
        QTest::newRow("number 100") << QByteArray::fromStdString(speech::phrases::Number(100)) << QByteArray(" 100")
                                    << 1.0F;
        QTest::newRow("colour") << QByteArray("yellow") << QByteArray("yellow") << 1.0F;
        QTest::newRow("shape") << QByteArray("rectangle") << QByteArray("rectangle") << 1.0F;
        QTest::newRow("setting") << QByteArray::fromStdString(speech::phrases::Timer("1"))
                                 << QByteArray("timer now set to 1 second") << 1.0F;
    }
    void theProgramsOwnTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, piece);
        QFETCH(float, slowness);
        const std::vector<speech::SpeechPiece> pieces = PiecesOf(text.toStdString());
        QCOMPARE(Texts(pieces), QByteArrayList{piece});
        // Every row expects exactly one piece, so front is the only piece.
        QCOMPARE(pieces.front().slowness, slowness);
    }

    // However long the text, it reaches flite whole, in pieces short enough
    // to be cut off between, none of them longer than the limit.
    void longTextsComeInShortPiecesAndWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("greeting and names") << QByteArray(
            "quibbet, toddlers, colors, shapes, letters, numbers, red green blue yellow brown orange black grey "
            "white purple pink, square circle triangle rectangle oval");
        // Six hundred bytes with blanks but no commas.
        QTest::newRow("words without commas") << QByteArray("red green blue ").repeated(40);
        // Six hundred digits with no blank at all, so the pieces must be cut inside the run.
        QTest::newRow("digits") << QByteArray("1234567890").repeated(60);
        // Each repeat is five bytes before folding and four after; the byte cap is applied before
        // folding.
        QTest::newRow("a name cut at the limit") << QByteArray("hello, ") + QByteArray("Zo\xc3\xab ").repeated(120);
    }
    void longTextsComeInShortPiecesAndWhole()
    {
        QFETCH(QByteArray, text);
        // The same road as PiecesOf, kept in two steps so that the joined pieces can be compared
        // with the ASCII text.
        const std::string ascii = AsciiSpeechText(PlainSpeechText(text.toStdString()));
        QVERIFY(ascii.size() <= speech::kMaxTextBytes);
        std::string joined;
        for (const speech::SpeechPiece& piece : SpeechPieces(ascii)) {
            QVERIFY2(piece.text.size() <= speech::kMaxPieceChars, piece.text.c_str());
            QCOMPARE(piece.slowness, 1.0F);
            joined += piece.text;
        }
        // The joined pieces equal the input, so splitting neither drops nor adds a character.
        QCOMPARE(joined, ascii);
    }
};

// No application object is created, since the text functions need none.
QTEST_APPLESS_MAIN(SpeechTextTest)
#include "speech_text_test.moc"
