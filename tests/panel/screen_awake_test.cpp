#include <QTest>

#include <optional>

#include "panel/screen_awake.h"

namespace {

// Counts what the window system is asked, and tells whether it is held now.
struct Recorder : platform::IdleInhibitor {
    int holds = 0;
    int releases = 0;
    void Hold() override { ++holds; }
    void Release() override { ++releases; }
    bool Held() const { return holds > releases; }
};

}  // namespace

// The screen is kept on while the cards advance by themselves, and only then;
// the window system is asked once each way, however the period changes.
class ScreenAwakeTest : public QObject {
    Q_OBJECT

private slots:
    void heldWhileAdvancing_data()
    {
        QTest::addColumn<QString>("ticks");  // the timer after each choice: 1 ticking, 0 not
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("holds");
        QTest::addColumn<int>("releases");
        QTest::newRow("never switched on") << "00" << false << 0 << 0;
        QTest::newRow("switched on") << "1" << true << 1 << 0;
        QTest::newRow("another period: still the one hold") << "111" << true << 1 << 0;
        QTest::newRow("switched off") << "10" << false << 1 << 1;
        QTest::newRow("off twice: one release") << "100" << false << 1 << 1;
        QTest::newRow("on again") << "101" << true << 2 << 1;
    }
    void heldWhileAdvancing()
    {
        QFETCH(QString, ticks);
        QFETCH(bool, held);
        QFETCH(int, holds);
        QFETCH(int, releases);
        Recorder system;
        panel::ScreenAwake awake(&system);
        for (QChar tick : ticks)
            awake.Advancing(tick == QLatin1Char('1'));
        QCOMPARE(awake.Held(), held);
        QCOMPARE(system.Held(), held);
        QCOMPARE(system.holds, holds);
        QCOMPARE(system.releases, releases);
    }

    // The program ends with the cards still advancing: let go all the same.
    void letGoAtTheEnd()
    {
        Recorder system;
        {
            panel::ScreenAwake awake(&system);
            awake.Advancing(true);
            QVERIFY(system.Held());
        }
        QVERIFY(!system.Held());
        QCOMPARE(system.releases, 1);
    }

    // Where the window system offers no way, the rule still keeps its count.
    void noWayIsNoFault()
    {
        panel::ScreenAwake awake(nullptr);
        awake.Advancing(true);
        QVERIFY(awake.Held());
        awake.Advancing(false);
        QVERIFY(!awake.Held());
    }
};

QTEST_GUILESS_MAIN(ScreenAwakeTest)
#include "screen_awake_test.moc"
