/*
 * Draws the started main window offscreen and checks it at a few landmark pixels and inside some
 * controls' rectangles. Every shot is converted to RGB32 and saved under the screenshot directory.
 * Each slot builds its own StartedForm2 fixture, and one of them first picks the colours deck and
 * presses the spacebar. The last slot compares the whole window, pixel by pixel, with the picture
 * kept in the tree, or rewrites that picture when QUIBBET_WRITE_PICTURE is set.
 */
#include <QDir>
#include <QTest>

#include "app/form2_fixture.h"

namespace {

// Scans the rectangle with both edges included, since a QRect's right() and bottom() are inside
// it, and returns false for an empty rectangle. Only the low 24 bits are compared, so alpha is
// ignored: qRgb(0x00, 0x80, 0x00) is 0xFF008000 and matches any pixel whose RGB is 0x008000.
bool AnyPixelOf(const QImage& image, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

}  // namespace

// The whole main window drawn offscreen, checked at a few landmarks.
class RenderTest : public QObject {
    Q_OBJECT

    QImage Grab(const StartedForm2& f, const char* name)
    {
        // Converting to RGB32 gives every pixel() the same 0xFFRRGGBB form, whatever format the
        // grab produced, so the colour checks and the pixel-by-pixel comparison see like values.
        QImage shot = f.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Creates the directory and any missing parents, so that the save has somewhere to write;
        // the result of the save is not checked.
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        // A name of "start" gives SCREENSHOT_DIR/start.png, which only works if SCREENSHOT_DIR is
        // a string-literal macro.
        shot.save(QStringLiteral(SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name)));
        return shot;
    }

private slots:
    void startScreenLandmarks()
    {
        StartedForm2 f;
        const QImage shot = Grab(f, "start");
        // This is the unscaled design size, and every landmark below is placed for it.
        QCOMPARE(shot.size(), QSize(1126, 715));
        QCOMPARE(QColor(shot.pixel(20, 400)), QColor(Qt::black));                     // margin
        QCOMPARE(QColor(shot.pixel(80, 70)), QColor(0xE0, 0xE0, 0xE0));               // panel
        QCOMPARE(QColor(shot.pixel(454, 506)), QColor(Qt::white));                    // the card
        QCOMPARE(QColor(shot.pixel(950, 14)), QColor(0xFF, 0x00, 0x00));              // Close
        QVERIFY(AnyPixelOf(shot, f.C().Label1->geometry(), qRgb(0x00, 0x80, 0x00)));  // notice
        // The check mark's geometry is relative to its panel, so it is moved by (64, 56), the
        // panel's offset in the window, before the search.
        QVERIFY(AnyPixelOf(shot, f.C().picNumbersCheck->geometry().translated(64, 56), qRgb(0xFC, 0x02, 0x0C)));
        // the deck buttons' faces
        QCOMPARE(QColor(shot.pixel(64 + 115, 56 + 168)), QColor(0x00, 0x80, 0x00));
        QCOMPARE(QColor(shot.pixel(64 + 115, 56 + 278)), QColor(0xC0, 0xFF, 0xFF));
        QCOMPARE(QColor(shot.pixel(64 + 115, 56 + 388)), QColor(0x80, 0x00, 0x80));
        QCOMPARE(QColor(shot.pixel(64 + 115, 56 + 496)), QColor(0xFF, 0xFF, 0xC0));
    }

    void colorCardSitsOnTheCard()
    {
        StartedForm2 f;
        f.ClickOn(f.C().cmdColors);
        f.Spacebar();
        const QImage shot = Grab(f, "red-card");
        // imgRed at (419, 265, 189, 139) in its panel has its centre at (513, 334); adding the
        // panel offset gives (577, 390) in the window.
        const QPoint centre = f.C().imgRed->geometry().center() + QPoint(64, 56);
        QCOMPARE(QColor(shot.pixel(centre)), QColor(0xFF, 0x00, 0x00));
        // x = 64 + 419 is the picture's left column, 70 pixels below its top, where its dark frame
        // is drawn.
        QCOMPARE(QColor(shot.pixel(64 + 419, 56 + 265 + 70)), QColor(Qt::black));  // its frame
        QVERIFY(!f.C().picNumbersCheck->isVisible());
        QVERIFY(AnyPixelOf(shot, f.C().picColorsCheck->geometry().translated(64, 56), qRgb(0xFC, 0x02, 0x0C)));
    }

    // The picture a parent sees in README.md is the window the build draws:
    // a change to the window fails here until the picture is drawn anew.
    void mainWindowPictureIsCurrent()
    {
        StartedForm2 f;
        const QImage shot = Grab(f, "main-window");
        const QString kept = QStringLiteral(MAIN_WINDOW_PICTURE);
        // When the variable is set, the picture is written and nothing is compared, so a fresh
        // picture can be made from a window that no longer matches the old one.
        if (qEnvironmentVariableIsSet("QUIBBET_WRITE_PICTURE")) {
            QVERIFY2(shot.save(kept), qPrintable(kept));
            qInfo("wrote %s", qPrintable(kept));
            return;
        }
        // An unreadable file gives a null image, and a null image stays null after conversion,
        // which the next check reports.
        const QImage inTree = QImage(kept).convertToFormat(QImage::Format_RGB32);
        const QString redraw = QStringLiteral("; the window as drawn now is " SCREENSHOT_DIR
                                              "/main-window.png, and `make screenshot` writes it to %1")
                                   .arg(kept);
        QVERIFY2(!inTree.isNull(), qPrintable(kept + QStringLiteral(" cannot be read") + redraw));
        // The sizes must match before the pixel loop, because inTree.pixel would otherwise be read
        // outside its bounds.
        QVERIFY2(inTree.size() == shot.size(), qPrintable(QStringLiteral("%1 is %2x%3, the window %4x%5")
                                                              .arg(kept)
                                                              .arg(inTree.width())
                                                              .arg(inTree.height())
                                                              .arg(shot.width())
                                                              .arg(shot.height())
                                                          + redraw));
        // Counts every pixel that differs but keeps only the first one, in row order. For
        // mismatches at (5, 0) and (2, 3), differing ends at 2 and first is (5, 0).
        int differing = 0;
        QPoint first;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != inTree.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        QVERIFY2(differing == 0,
                 qPrintable(QStringLiteral("%1 differs from the window in %2 pixels, the first at %3,%4")
                                .arg(kept)
                                .arg(differing)
                                .arg(first.x())
                                .arg(first.y())
                            + redraw));
    }
};

QTEST_MAIN(RenderTest)
#include "render_test.moc"
