/*
 * Checks the gain stage Level from its outputs alone: below its knee a sample is scaled by the
 * whole gain in decibels and rounded to the nearest integer, while the loudest samples bend
 * towards full scale without clipping, folding back or changing order. A Level is built from a
 * gain and called once per 16-bit sample, and Apply runs the same mapping over a block.
 */
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>

#include "speech/level.h"

using speech::Level;

class LevelTest : public QObject {
    Q_OBJECT

private slots:
    void liftsBelowTheKneeByTheWholeGain_data()
    {
        QTest::addColumn<float>("gainDb");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("lifted");
        QTest::newRow("silence stays silent") << 4.0F << 0 << 0;
        // 10^(4/20) is about 1.5849, so 1000 becomes 1584.9 and rounds to 1585; the next row shows
        // the sign is kept.
        QTest::newRow("+4 dB") << 4.0F << 1000 << 1585;
        QTest::newRow("+4 dB, negative") << 4.0F << -1000 << -1585;
        // 11617 times 1.5849 is about 18411.7, giving 18412, so a sample this loud still takes the
        // whole gain.
        QTest::newRow("+4 dB, the quiet letters' peaks (-9 dBFS)") << 4.0F << 11617 << 18412;
        QTest::newRow("+6 dB") << 6.0F << 1000 << 1995;
        QTest::newRow("no gain") << 0.0F << 20000 << 20000;
    }
    void liftsBelowTheKneeByTheWholeGain()
    {
        QFETCH(float, gainDb);
        QFETCH(int, sample);
        QFETCH(int, lifted);
        QCOMPARE(Level(gainDb)(static_cast<std::int16_t>(sample)), lifted);
    }

    // The loudest sounds bend towards full scale: never past it, never
    // folded back, and louder in stays louder out.
    void neverClipsAndKeepsTheOrder_data()
    {
        QTest::addColumn<float>("gainDb");
        QTest::newRow("+4 dB") << 4.0F;
        QTest::newRow("+12 dB") << 12.0F;
        QTest::newRow("no gain") << 0.0F;
    }
    void neverClipsAndKeepsTheOrder()
    {
        QFETCH(float, gainDb);
        const Level level(gainDb);
        // The most negative sample is checked first and on its own, since the loop starts one
        // above it; it must come out strictly above -32768.
        int before = level(std::numeric_limits<std::int16_t>::min());
        QVERIFY(before > std::numeric_limits<std::int16_t>::min());
        for (int s = std::numeric_limits<std::int16_t>::min() + 1; s <= std::numeric_limits<std::int16_t>::max(); ++s) {
            const int out = level(static_cast<std::int16_t>(s));
            if (out < before)
                QFAIL(qPrintable(QStringLiteral("%1 gives %2, below %3").arg(s).arg(out).arg(before)));
            before = out;
        }
        // At the two ends the top stays within full scale and the bottom goes no lower than
        // -32767, the mirror of the top.
        QVERIFY(level(std::numeric_limits<std::int16_t>::max()) <= std::numeric_limits<std::int16_t>::max());
        QVERIFY(level(std::numeric_limits<std::int16_t>::min()) >= -std::numeric_limits<std::int16_t>::max());
        // Negative samples mirror positive ones exactly.
        QCOMPARE(level(-12345), -level(12345));
    }

    // A peak at -3.5 dBFS (the loudest letter forms) lifted by 4 dB stays
    // below full scale.
    void theLoudestFormsStayBelowFullScale()
    {
        // The peak is about 21900; the whole +4 dB lift would take it to about 34709, past full
        // scale, while the bound below is about 31655.
        const auto peak = static_cast<std::int16_t>(std::lround(32767 * std::pow(10.0, -3.5 / 20)));
        const int out = Level()(peak);
        QVERIFY(out > peak);
        QVERIFY2(out < 32767 * std::pow(10.0, -0.3 / 20), qPrintable(QString::number(out)));
    }

    void appliesToABlock()
    {
        const std::int16_t in[] = {0, 100, -100, 32767};
        std::int16_t out[4] = {};
        const Level level;
        level.Apply(in, out, 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(out[i], level(in[i]));
    }
};

QTEST_GUILESS_MAIN(LevelTest)
#include "level_test.moc"
