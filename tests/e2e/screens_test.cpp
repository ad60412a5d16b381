// The real program on the screen set-up that run_e2e.sh was given through
// E2E_SCREENS: one small screen, or two side by side, with a screen unplugged
// and plugged back in while the program runs. Places in Form2 are the design's
// (harness `at::`), times the scale at which the window came up.

#include "harness.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace e2e;

namespace {

// Each of x, y, width and height is multiplied by s and rounded on its own. For example, (10, 20,
// 100, 50) at 1.5 gives (15, 30, 150, 75).
QRect ScaledRect(QRect r, double s)
{
    return QRect(qRound(r.x() * s), qRound(r.y() * s), qRound(r.width() * s), qRound(r.height() * s));
}
QPoint ScaledPoint(QPoint p, double s) { return QPoint(qRound(p.x() * s), qRound(p.y() * s)); }

// Width of the black ink on the card's face.
int InkWidth(const Form2View& view, double s)
{
    // Scans every pixel of the card face at the window's scale and counts a pixel as ink when its
    // grey is below 80.
    const QImage face = view.Client(ScaledRect(at::kCardFace, s));
    int left = face.width(), right = -1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (qGray(face.pixel(x, y)) < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // When no ink is found, right stays at -1, below left, and the result is 0. Ink only in
    // columns 3 and 10 gives 10 - 3 + 1 = 8.
    return right < left ? 0 : right - left + 1;
}

// Reads only every step-th pixel in each direction, so a step of 16 samples one pixel in 256. Any
// sampled grey above 8 fails the check, and an empty image counts as black.
bool AllBlack(const QImage& image, int step)
{
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            if (qGray(image.pixel(x, y)) > 8)
                return false;
    return true;
}

}  // namespace

// QtTest runs the slots in the order they are declared, and all of them share the one program that
// initTestCase starts. firstPressThenClose ends that program, so it has to stay last.
class Screens : public QObject {
    Q_OBJECT

    Audio audio_;
    Program program_;
    // The window's width over the design width, so a window half the design width gives 0.5. It is
    // set in initTestCase before any scaled place is read.
    double scale_ = 1;
    // Taken before the program starts, so the window is judged against the primary screen's own
    // geometry.
    QRect primary_;

    bool Tick()
    {
        const QRect mark = ScaledRect(at::kMarkNumbers, scale_);
        // The threshold grows with the area: 40 pixels at scale 1 and 160 at scale 2.
        return RedTickPixels(program_.View(), mark) > 40 * scale_ * scale_;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(audio_.Start());
        primary_ = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(program_.Start());
        QVERIFY(program_.WaitForWindows(5000));
        auto info = program_.Form2Info();
        QVERIFY(info);
        scale_ = info->geometry.width() / double(at::kForm2Size.width());
        // Waits up to 8 s for the tick to appear before the audio is checked.
        QTRY_VERIFY_WITH_TIMEOUT(Tick(), 8000);
        // Quiet before the greeting has begun is not the greeting's end.
        QVERIFY(audio_.Heard(program_.StartedAt(), 3000));
        QVERIFY(audio_.WaitForQuiet(700, 8000));  // longer than the greeting's comma
        Screen::Shot(QStringLiteral("screens-%1").arg(qEnvironmentVariable("E2E_SCREENS")));
    }

    void wholeWindowOnThePrimaryScreen()
    {
        const QRect form2 = program_.Form2Info()->geometry;
        QVERIFY2(primary_.contains(form2), qPrintable(QStringLiteral("Form2 %1,%2 %3x%4")
                                                          .arg(form2.x())
                                                          .arg(form2.y())
                                                          .arg(form2.width())
                                                          .arg(form2.height())));
        QVERIFY(qAbs(form2.center().x() - primary_.center().x()) <= 1);
        QVERIFY(qAbs(form2.center().y() - primary_.center().y()) <= 1);
        // At least 1126x715 counts as room for the window at its design size.
        const bool fits = primary_.width() >= 1126 && primary_.height() >= 715;
        // When the window fits, its size must equal the design size. Otherwise this comparison
        // always holds, and the next check requires the window to fill one side of the screen.
        QCOMPARE(form2.size(), fits ? at::kForm2Size : form2.size());
        if (!fits)
            QVERIFY(form2.width() == primary_.width() || form2.height() == primary_.height());
        // Close's red face.
        QVERIFY(Near(program_.View().Client(ScaledPoint(at::kClose.center(), scale_)), QColor(0xFF, 0, 0)));
    }

    void otherScreensBlackAndClicksComeBack()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("one screen");
        QScreen* second = screens.at(1);
        // The second screen is sampled before and 300 ms after a click at its centre. This shows
        // that the click neither lights it nor takes the panel away.
        QVERIFY(AllBlack(second->grabWindow(0).toImage(), 16));
        Input::Click(second->geometry().center());
        QTest::qWait(300);
        QVERIFY(AllBlack(second->grabWindow(0).toImage(), 16));
        QString why;
        QVERIFY2(program_.View().PanelInView(&why), qPrintable(why));
        // The spacebar still plays: the first press shows a card, the second speaks it.
        const int before = InkWidth(program_.View(), scale_);
        Input::Keys({"space"});
        QTRY_VERIFY(InkWidth(program_.View(), scale_) != before);
        // The time is taken after the card has changed, so any sound from the first press comes
        // before t and is not counted.
        const qint64 t = NowMs();
        Input::Keys({"space"});
        QVERIFY(audio_.Heard(t, 2000));
        // Waits for quiet so the slots that follow start in silence.
        QVERIFY(audio_.WaitForQuiet(400, 8000));
    }

    void screenUnpluggedAndPluggedIn()
    {
        if (QGuiApplication::screens().size() < 2)
            QSKIP("one screen");
        const QRect second = QGuiApplication::screens().at(1)->geometry();
        // Builds the geometry for xrandr --setmonitor as width/mm x height/mm + x + y, with 300
        // and 200 as the millimetre sizes.
        const QString geometry = QStringLiteral("%1/300x%2/200+%3+%4")
                                     .arg(second.width())
                                     .arg(second.height())
                                     .arg(second.x())
                                     .arg(second.y());
        // The backdrop must be present first, so that its disappearance after the unplug means
        // something.
        QTRY_VERIFY(program_.FindWindow(QStringLiteral("Backdrop"), true) != 0);
        // The unplug is made by deleting the xrandr monitor named second. It is added back further
        // down with the geometry captured above.
        Run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("second")});
        QTRY_VERIFY_WITH_TIMEOUT(program_.FindWindow(QStringLiteral("Backdrop")) == 0, 5000);
        QVERIFY(program_.Running());
        Run(QStringLiteral("xrandr"),
            {QStringLiteral("--setmonitor"), QStringLiteral("second"), geometry, QStringLiteral("none")});
        QTRY_VERIFY_WITH_TIMEOUT(program_.FindWindow(QStringLiteral("Backdrop"), true) != 0, 5000);
        QVERIFY(program_.Running());
        QString why;
        // Retried because the panel may still be settling after the monitor returns.
        QTRY_VERIFY2(program_.View().PanelInView(&why), qPrintable(why));
    }

    // Last: the first press shows 1 (a narrower ink than "1 2 3"), then Close ends it.
    void firstPressThenClose()
    {
        // Only on one screen does this make the first press. With two screens,
        // otherScreensBlackAndClicksComeBack has already pressed twice.
        if (QGuiApplication::screens().size() < 2) {
            const int before = InkWidth(program_.View(), scale_);
            Input::Keys({"space"});
            // Less than half the earlier width, as "1" is against "1 2 3".
            QTRY_VERIFY(InkWidth(program_.View(), scale_) < before / 2);
        }
        program_.ClickClient(ScaledPoint(at::kClose.center(), scale_));
        QVERIFY(program_.WaitForExit(5000));
        QCOMPARE(program_.ExitCode(), 0);
    }

    void cleanupTestCase() { audio_.Stop(); }
};

QTEST_MAIN(Screens)
#include "screens_test.moc"
