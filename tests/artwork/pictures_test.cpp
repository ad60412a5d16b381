/*
 * Qt Test suite that renders every picture of ui::pictures and checks its pixels against expected
 * sizes, names, colours and layout. The helpers in the anonymous namespace scan an image with a
 * Test predicate: Bounds gives the box of matching pixels, Count tallies them, and Pieces splits
 * them into connected pieces. Picture converts each drawing to straight-alpha ARGB32 first, so the
 * colour checks can compare exact QRgb values. Each data-driven slot takes its rows from a
 * matching _data slot through QFETCH, and the table kAll drives the size, name and density checks
 * for every Id.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

using ui::pictures::Id;

// Registers Id with Qt's meta-type system so that addColumn<Id> and QFETCH can carry it in test
// data rows.
Q_DECLARE_METATYPE(Id)

namespace {

// Opaque colours in QRgb's 0xAARRGGBB layout; the checks compare pixels by exact equality, so the
// drawing must produce these values bit for bit.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kShapeBlue = 0xFF004080;

using Test = std::function<bool(QRgb)>;

// Straight alpha, so that colours read the same at every opacity.
QImage Picture(Id id) { return ui::pictures::Draw(id).convertToFormat(QImage::Format_ARGB32); }

// Box of every pixel in within, edges included, that passes hit. It starts as a null QRect and
// unites 1x1 rects, so it stays null when nothing matches, which callers test with isNull.
// Example: hits at (2,3) and (5,4) give QRect(2,3,4,2).
QRect Bounds(const QImage& image, const Test& hit, const QRect& within)
{
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (hit(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The same search over the whole image.
QRect Bounds(const QImage& image, const Test& hit) { return Bounds(image, hit, image.rect()); }

// Number of pixels in the whole image that pass hit.
int Count(const QImage& image, const Test& hit)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += hit(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The separate pieces of ink, left to right, diagonal neighbours counting as
// touching.
std::vector<QRect> Pieces(const QImage& image, const Test& hit)
{
    const int w = image.width(), h = image.height();
    std::vector<char> seen(size_t(w * h), 0);
    std::vector<QRect> pieces;
    // Scanning column by column means each piece is found at its leftmost pixel, so the list comes
    // out left to right; stem depends on this order when it picks a piece by index.
    for (int x0 = 0; x0 < w; ++x0) {
        for (int y0 = 0; y0 < h; ++y0) {
            if (seen[size_t(y0 * w + x0)] || !hit(image.pixel(x0, y0)))
                continue;
            QRect box;
            // Depth-first fill with an explicit stack rather than recursion, so a large piece does
            // not deepen the call stack.
            std::vector<QPoint> todo{{x0, y0}};
            seen[size_t(y0 * w + x0)] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                box |= QRect(p, QSize(1, 1));
                // All eight neighbours are visited; the centre pixel is already marked seen and is
                // skipped by the test below.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y * w + x)] || !hit(image.pixel(x, y)))
                            continue;
                        seen[size_t(y * w + x)] = 1;
                        todo.push_back({x, y});
                    }
            }
            // Only the bounding box is kept, so the boxes of two interleaved pieces may overlap.
            pieces.push_back(box);
        }
    }
    return pieces;
}

// Opaque means full alpha, while Inked accepts any coverage at all, including faint anti-aliased
// fringes.
bool Opaque(QRgb c) { return qAlpha(c) == 255; }
bool Inked(QRgb c) { return qAlpha(c) > 0; }
// Exact comparison, so an off-white blend at an edge counts as not white.
bool NotWhite(QRgb c) { return c != kWhite; }
// Needs full alpha and every channel under 100; a half-transparent black pixel does not count.
bool MostlyDark(QRgb c) { return Opaque(c) && std::max({qRed(c), qGreen(c), qBlue(c)}) < 100; }

// Used inside QCOMPARE so that a failure prints both colours as hex strings.
QString Hex(QRgb c) { return QString::number(c, 16); }

// One expected picture: its Id, the name Name must return, which also serves as the QTest row tag,
// and its pixel size at ratio 1.
struct Row {
    Id id;
    const char* name;
    QSize size;
};

// Shared size of the sixteen colour and shape cards.
constexpr QSize kCard(189, 139);
// Sized by kCount, so an extra row is a compile error; each row becomes one case of sizeAndName
// and of atTwiceTheDensity.
const std::array<Row, ui::pictures::kCount> kAll{{
    {Id::Red, "imgRed", kCard},
    {Id::Green, "imgGreen", kCard},
    {Id::Blue, "imgBlue", kCard},
    {Id::Yellow, "imgYellow", kCard},
    {Id::Brown, "imgBrown", kCard},
    {Id::Orange, "imgOrange", kCard},
    {Id::Black, "imgBlack", kCard},
    {Id::Grey, "imgGrey", kCard},
    {Id::White, "imgWhite", kCard},
    {Id::Purple, "imgPurple", kCard},
    {Id::Pink, "imgPink", kCard},
    {Id::Square, "imgSquare", kCard},
    {Id::Circle, "imgCircle", kCard},
    {Id::Triangle, "imgTriangle", kCard},
    {Id::Rectangle, "imgRectangle", kCard},
    {Id::Oval, "imgOval", kCard},
    {Id::NumbersButton, "cmdNumbers", {73, 51}},
    {Id::LettersButton, "cmdLetters", {73, 51}},
    {Id::ColorsButton, "cmdColors", {32, 32}},
    {Id::ShapesButton, "cmdShapes", {75, 23}},
    {Id::Check, "picCheck", {67, 50}},
    {Id::Shapes, "imgShapes", {176, 61}},
    {Id::Plus2, "imgPlus2", {32, 32}},
    {Id::Toddlers, "imgToddlers", {90, 36}},
    {Id::BackdropIcon, "Form1-icon", {32, 32}},
}};

const std::array<Id, 11> kColorCards{Id::Red,   Id::Green, Id::Blue,  Id::Yellow, Id::Brown, Id::Orange,
                                     Id::Black, Id::Grey,  Id::White, Id::Purple, Id::Pink};

}  // namespace

// QTest runs every private slot as a test; a slot named foo_data supplies the rows that foo reads
// with QFETCH.
class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    // One row per kAll entry, tagged by the picture's name.
    void sizeAndName_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const Row& r : kAll)
            QTest::newRow(r.name) << r.id << QString::fromLatin1(r.name) << r.size;
    }
    void sizeAndName()
    {
        QFETCH(Id, id);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QCOMPARE(ui::pictures::Size(id), size);  // what windows lay out before drawing
        const QImage image = ui::pictures::Draw(id);
        QCOMPARE(image.size(), size);
        // Draw may return straight or premultiplied alpha; the pixel checks below go through
        // Picture, which converts either kind to straight alpha.
        QVERIFY(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(ui::pictures::Name(id), name);
    }

    // The same vector drawing for a denser screen: at ratio 1 the very picture,
    // at 2 twice the pixels in each direction, painting at the picture's size.
    // (Its sharpness on the screen is the window's rendering test.)
    void atTwiceTheDensity_data() { sizeAndName_data(); }
    void atTwiceTheDensity()
    {
        QFETCH(Id, id);
        QFETCH(QSize, size);
        // QImage equality compares pixels, so ratio 1.0 must reproduce the default drawing
        // exactly.
        QCOMPARE(ui::pictures::Draw(id, 1.0), ui::pictures::Draw(id));
        const QImage dense = ui::pictures::Draw(id, 2.0);
        QCOMPARE(dense.size(), size * 2);
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        // The device-independent size is the pixel size divided by the ratio, so the dense image
        // still lays out at the picture's own size.
        QCOMPARE(dense.deviceIndependentSize(), QSizeF(size));

        // Drawn smaller for a window scaled down, the whole picture shrinks:
        // close to the ordinary one resampled, not cut off at its edges.
        const QImage small = ui::pictures::Draw(id, 0.5).convertToFormat(QImage::Format_ARGB32);
        // Half size rounded up: a 189x139 card gives 95x70, and the check allows Draw to round
        // either way by one pixel.
        const QSize half((size.width() + 1) / 2, (size.height() + 1) / 2);
        QVERIFY(qAbs(small.width() - half.width()) <= 1 && qAbs(small.height() - half.height()) <= 1);
        // The reference is the ordinary picture smoothly scaled to the same size; a drawing that
        // was cropped rather than shrunk would differ widely near its edges.
        const QImage resampled = ui::pictures::Draw(id)
                                     .scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_ARGB32);
        qint64 difference = 0;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x) {
                const QRgb a = small.pixel(x, y), b = resampled.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))
                              + qAbs(qAlpha(a) - qAlpha(b));
            }
        // Mean absolute difference per channel on a 0 to 255 scale, four channels per pixel; the
        // limit of 24 is under a tenth of the full range.
        const double mean = double(difference) / (small.width() * small.height() * 4);
        QVERIFY2(mean < 24, qPrintable(QString::number(mean)));
    }

    // blob is the colour expected at five points around the middle; fewestDark and mostDark bound
    // the dark pixels counted on each of the four walks from the centre.
    void colorCard_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QRgb>("blob");
        QTest::addColumn<int>("fewestDark");  // dark pixels from the centre to each side
        QTest::addColumn<int>("mostDark");
        QTest::newRow("red") << Id::Red << QRgb(0xFFFF0000) << 0 << 0;
        QTest::newRow("green") << Id::Green << QRgb(0xFF008000) << 0 << 0;
        QTest::newRow("blue") << Id::Blue << QRgb(0xFF0000FF) << 0 << 0;
        QTest::newRow("yellow") << Id::Yellow << QRgb(0xFFFFFF00) << 2 << 3;
        QTest::newRow("brown") << Id::Brown << QRgb(0xFF804000) << 0 << 0;
        QTest::newRow("orange") << Id::Orange << QRgb(0xFFFF5706) << 0 << 0;
        QTest::newRow("black") << Id::Black << QRgb(0xFF000000) << 45 << 80;
        QTest::newRow("grey") << Id::Grey << QRgb(0xFF808080) << 0 << 0;
        QTest::newRow("white") << Id::White << QRgb(0xFFFFFFFF) << 2 << 3;
        QTest::newRow("purple") << Id::Purple << QRgb(0xFF8000FF) << 0 << 0;
        QTest::newRow("pink") << Id::Pink << QRgb(0xFFFFB3D9) << 2 << 3;
    }
    void colorCard()
    {
        QFETCH(Id, id);
        QFETCH(QRgb, blob);
        QFETCH(int, fewestDark);
        QFETCH(int, mostDark);
        const QImage card = Picture(id);
        // The middle of a 189x139 card: (188/2, 138/2).
        const QPoint centre(94, 69);
        for (const QPoint p : {centre, QPoint(45, 40), QPoint(145, 100), QPoint(145, 40), QPoint(45, 100)})
            QCOMPARE(Hex(card.pixel(p)), Hex(blob));

        // The frame: 3 pixels left, right and bottom, 2 at the top, and not one more.
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x) {
                // Frame columns 0 to 2 and 186 to 188, rows 0 and 1 and 136 to 138; the ring just
                // inside must be pure white, so the frame has no blended fringe.
                const bool frame = x <= 2 || x >= 186 || y <= 1 || y >= 136;
                const bool justInside = !frame && (x == 3 || x == 185 || y == 2 || y == 135);
                if (frame)
                    QVERIFY2(card.pixel(x, y) == kBlack, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                else if (justInside)
                    QVERIFY2(card.pixel(x, y) == kWhite, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        // Points near the corners, outside the blob, show the white ground.
        for (const QPoint p : {QPoint(8, 8), QPoint(180, 8), QPoint(8, 130), QPoint(180, 130)})
            QCOMPARE(Hex(card.pixel(p)), Hex(kWhite));

        // The outline, walking out from the centre to the frame on four sides.
        const std::array<QPoint, 4> steps{QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)};
        // Each walk stops before the white ring and counts the centre pixel too; walking left from
        // x=94 visits x=94 down to 4, 91 pixels. The black card's blob is itself dark, hence its
        // counts of 45 to 80.
        for (const QPoint step : steps) {
            int dark = 0;
            for (QPoint p = centre; p.x() > 3 && p.x() < 185 && p.y() > 2 && p.y() < 135; p += step)
                dark += MostlyDark(card.pixel(p)) ? 1 : 0;
            QVERIFY2(dark >= fewestDark && dark <= mostDark,
                     qPrintable(QStringLiteral("%1 dark pixels towards %2,%3").arg(dark).arg(step.x()).arg(step.y())));
        }
    }

    void colorCardsShareOneBlob()
    {
        // x 3 to 185 and y 2 to 135, everything inside the frame.
        const QRect inside(3, 2, 183, 134);
        const QImage red = Picture(Id::Red);
        // The red card is the reference; every other card must cover the same pixels.
        const QRect blob = Bounds(red, NotWhite, inside);
        QVERIFY(std::abs(blob.left() - 18) <= 1 && std::abs(blob.top() - 15) <= 1);
        QVERIFY(std::abs(blob.width() - 154) <= 2 && std::abs(blob.height() - 108) <= 2);

        // How much of a pixel the blob covers, judged by its outermost colour over
        // the white ground; rounding alone may part two cards by a hair.
        const auto coverage = [](QRgb c, QRgb outer) {
            double most = 0;
            using Channel = int (*)(QRgb);
            for (const Channel channel : std::array<Channel, 3>{qRed, qGreen, qBlue}) {
                // How far the outer colour sits from white in this channel. Channels with less
                // than 64 of room are skipped, so only channels that clearly differ from the
                // ground decide. With the red reference, red has room 0 and is ignored; a green
                // value of 128 gives (255-128)/255, about 0.5.
                const int room = 255 - channel(outer);
                if (room >= 64)
                    most = std::max(most, (255 - channel(c)) / double(room));
            }
            return most;
        };
        // Each other card with the colour of its blob's outermost pixels: its fill, or black for
        // the cards whose outline checks in colorCard expect dark pixels, and for the black card,
        // whose fill is black.
        const std::array<std::pair<Id, QRgb>, 10> others{{
            {Id::Green, 0xFF008000},
            {Id::Blue, 0xFF0000FF},
            {Id::Yellow, kBlack},
            {Id::Brown, 0xFF804000},
            {Id::Orange, 0xFFFF5706},
            {Id::Black, kBlack},
            {Id::Grey, 0xFF808080},
            {Id::White, kBlack},
            {Id::Purple, 0xFF8000FF},
            {Id::Pink, kBlack},
        }};
        for (const auto& [id, outer] : others) {
            const QImage card = Picture(id);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    // Coverage of the red blob here; 1 means the pixel lies fully inside the blob.
                    const double want = coverage(red.pixel(x, y), 0xFFFF0000);
                    // Inside the white card's blob the fill matches the ground, so fully covered
                    // pixels cannot be told apart and are skipped.
                    if (want == 1 && id == Id::White)
                        continue;
                    const QRgb c = card.pixel(x, y);
                    // Fully covered pixels only need to be non-white, since an interior may hold
                    // outline or fill; edge pixels must match the reference's coverage to within
                    // 0.03.
                    const double got = want == 1 ? double(NotWhite(c)) : coverage(c, outer);
                    QVERIFY2(std::abs(got - want) < 0.03, qPrintable(QStringLiteral("%1 at %2,%3: %4 against %5")
                                                                         .arg(ui::pictures::Name(id))
                                                                         .arg(x)
                                                                         .arg(y)
                                                                         .arg(got)
                                                                         .arg(want)));
                }
        }
    }

    // box is the exact bounding box of non-white pixels; fillsItsCorners marks the figures whose
    // top corners, 3 pixels in, are figure colour rather than ground.
    void shapeCard_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<bool>("fillsItsCorners");
        QTest::newRow("square") << Id::Square << QRect(50, 21, 89, 97) << true;
        QTest::newRow("circle") << Id::Circle << QRect(36, 6, 110, 124) << false;
        QTest::newRow("triangle") << Id::Triangle << QRect(11, 16, 164, 106) << false;
        QTest::newRow("rectangle") << Id::Rectangle << QRect(10, 17, 165, 106) << true;
        QTest::newRow("oval") << Id::Oval << QRect(13, 20, 155, 92) << false;
    }
    void shapeCard()
    {
        QFETCH(Id, id);
        QFETCH(QRect, box);
        QFETCH(bool, fillsItsCorners);
        const QImage card = Picture(id);
        QCOMPARE(Bounds(card, NotWhite), box);
        QCOMPARE(Hex(card.pixel(box.center())), Hex(kShapeBlue));
        const QRgb inTopCorners = fillsItsCorners ? kShapeBlue : kWhite;
        QCOMPARE(Hex(card.pixel(box.left() + 3, box.top() + 3)), Hex(inTopCorners));
        QCOMPARE(Hex(card.pixel(box.right() - 3, box.top() + 3)), Hex(inTopCorners));
        // Every pixel is the figure, the ground or an edge blend of the two.
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x) {
                const QRgb c = card.pixel(x, y);
                // White and kShapeBlue both satisfy these orderings and bounds, and so does any
                // straight blend of them, because each channel moves linearly between the two; a
                // stray colour or a transparent pixel fails.
                QVERIFY(Opaque(c) && qRed(c) <= qGreen(c) && qGreen(c) <= qBlue(c) && qGreen(c) >= 0x40
                        && qBlue(c) >= 0x80);
            }
    }

    // The exact colours of the four quadrants and how many pixels wide the black cross is.
    void fourSquares_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QRgb>("topLeft");
        QTest::addColumn<QRgb>("topRight");
        QTest::addColumn<QRgb>("bottomLeft");
        QTest::addColumn<QRgb>("bottomRight");
        QTest::addColumn<int>("crossWidth");
        QTest::newRow("cmdColors") << Id::ColorsButton << QRgb(0xFF00FFFF) << QRgb(0xFF008080) << QRgb(0xFFFF0000)
                                   << QRgb(0xFFFFFF00) << 3;
        QTest::newRow("imgPlus2") << Id::Plus2 << QRgb(0xFF00FFFF) << QRgb(0xFF008080) << QRgb(0xFFFF0000)
                                  << QRgb(0xFFFFFF00) << 3;
        QTest::newRow("Form1 icon") << Id::BackdropIcon << QRgb(0xFF0000FF) << QRgb(0xFFFF0000) << QRgb(0xFF008000)
                                    << QRgb(0xFFFFFF00) << 2;
    }
    void fourSquares()
    {
        QFETCH(Id, id);
        QFETCH(QRgb, topLeft);
        QFETCH(QRgb, topRight);
        QFETCH(QRgb, bottomLeft);
        QFETCH(QRgb, bottomRight);
        QFETCH(int, crossWidth);
        const QImage image = Picture(id);

        // The cross: the rows and columns that are black from edge to edge.
        std::vector<int> rows, columns;
        // All three pictures are 32x32 in kAll. Row i counts when every pixel across it is black,
        // and column i when every pixel down it is.
        for (int i = 0; i < 32; ++i) {
            bool row = true, column = true;
            for (int j = 0; j < 32; ++j) {
                row = row && image.pixel(j, i) == kBlack;
                column = column && image.pixel(i, j) == kBlack;
            }
            if (row)
                rows.push_back(i);
            if (column)
                columns.push_back(i);
        }
        for (const auto& band : {rows, columns}) {
            QCOMPARE(int(band.size()), crossWidth);
            QCOMPARE(band.back() - band.front() + 1, crossWidth);
            QVERIFY(std::abs(band.front() + band.back() - 31) <= 1);
        }
        const int before = columns.front(), after = columns.back();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Every pixel off the cross must equal its quadrant colour exactly, so the
                // quadrants carry no anti-aliasing.
                if ((x >= before && x <= after) || (y >= rows.front() && y <= rows.back()))
                    continue;
                const QRgb want =
                    y < rows.front() ? (x < before ? topLeft : topRight) : (x < before ? bottomLeft : bottomRight);
                QVERIFY2(image.pixel(x, y) == want, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
    }

    void appIcon_data()
    {
        QTest::addColumn<int>("side");
        for (int side : {48, 64, 128, 256})
            QTest::addRow("%d px", side) << side;
    }
    // The menu icon is the backdrop icon scaled up: every inner pixel of the
    // 32-pixel picture shows in the same colour at its place in the big one.
    void appIcon()
    {
        QFETCH(int, side);
        // Starts fully transparent, so anything PaintAppIcon leaves unpainted reads alpha 0.
        QImage icon(side, side, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            ui::pictures::PaintAppIcon(painter, side);
        }
        const QImage small = Picture(Id::BackdropIcon);
        // The icon keeps a margin of side/16 on every side and splits the rest into 32 units. At
        // 64 pixels the margin is 4 and a unit 1.75, so small pixel 10 samples at int(4 +
        // 10.5*1.75) = 22.
        const double margin = side / 16.0, unit = (side - 2 * margin) / 32;
        int compared = 0;
        for (int y = 1; y < 31; ++y)
            for (int x = 1; x < 31; ++x) {
                // The 4x4 corner regions are skipped because the big icon rounds them off, and so
                // is any pixel whose 3x3 neighbourhood is not one colour, since scaling blends
                // such edges.
                const bool corner = (x < 4 || x > 27) && (y < 4 || y > 27);
                bool inner = !corner;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        inner = inner && small.pixel(x + dx, y + dy) == small.pixel(x, y);
                if (!inner)
                    continue;
                const QPoint at(int(margin + (x + 0.5) * unit), int(margin + (y + 0.5) * unit));
                QVERIFY2(icon.pixel(at) == small.pixel(x, y),
                         qPrintable(QStringLiteral("%1,%2 is %3").arg(at.x()).arg(at.y()).arg(icon.pixel(at), 8, 16)));
                ++compared;
            }
        // Guards against a pass where almost every pixel was skipped.
        QVERIFY(compared > 500);
        // Transparent round it and in its rounded corners.
        for (int i = 0; i < side; ++i)
            for (QPoint edge : {QPoint(i, 0), QPoint(0, i), QPoint(i, side - 1), QPoint(side - 1, i)})
                QCOMPARE(qAlpha(icon.pixel(edge)), 0);
        // Middle of the first unit inside the margin, about 4 pixels at side 64; the rounded
        // corners must leave it mostly transparent.
        const int in = int(margin + unit / 2);
        for (QPoint corner : {QPoint(in, in), QPoint(side - 1 - in, in), QPoint(in, side - 1 - in),
                              QPoint(side - 1 - in, side - 1 - in)})
            QVERIFY(qAlpha(icon.pixel(corner)) < 128);
    }

    // QImage equality, so the two pictures must match pixel for pixel.
    void plus2IsTheColorsButtonPicture() { QCOMPARE(Picture(Id::Plus2), Picture(Id::ColorsButton)); }

    // inkBox is the exact box of solid ink, alpha 128 or more, with both corners inclusive.
    void lettering_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QRect>("inkBox");
        QTest::newRow("1, 2, 3") << Id::NumbersButton << QRect(QPoint(13, 22), QPoint(56, 41));
        QTest::newRow("A, B, C") << Id::LettersButton << QRect(QPoint(7, 24), QPoint(58, 43));
    }
    void lettering()
    {
        QFETCH(Id, id);
        QFETCH(QRect, inkBox);
        const QImage image = Picture(id);
        const auto solid = [](QRgb c) { return qAlpha(c) >= 128; };
        // The union equals inkBox only if every faint pixel lies inside it too.
        QCOMPARE(Bounds(image, Inked) | inkBox, inkBox);
        QCOMPARE(Bounds(image, solid), inkBox);
        // Every inked pixel is black, varying only in alpha.
        QCOMPARE(Count(image, [](QRgb c) { return Inked(c) && (c & 0xFFFFFF) != 0; }), 0);
        QVERIFY(Count(image, [](QRgb c) { return c == kBlack; }) > 60);
        // Three characters and the two commas between them.
        QCOMPARE(int(Pieces(image, solid).size()), 5);
    }

    // piece indexes Pieces' left-to-right list; leftEdge chooses which side of the stroke is
    // measured, and the slope bounds apply to that edge.
    void stem_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("leftEdge");
        QTest::addColumn<double>("leastSlope");  // pixels to the right per pixel up
        QTest::addColumn<double>("mostSlope");
        QTest::newRow("the 1 stands upright") << Id::NumbersButton << 0 << false << -0.05 << 0.05;
        QTest::newRow("the B leans right") << Id::LettersButton << 2 << true << 0.12 << 0.3;
    }
    void stem()
    {
        QFETCH(Id, id);
        QFETCH(int, piece);
        QFETCH(bool, leftEdge);
        QFETCH(double, leastSlope);
        QFETCH(double, mostSlope);
        const QImage image = Picture(id);
        // at throws if the picture has fewer pieces than the index.
        const QRect box = Pieces(image, [](QRgb c) { return qAlpha(c) >= 128; }).at(size_t(piece));
        // The edge to a fraction of a pixel: the last solid pixel plus the
        // coverage of the fringe beyond it.
        const auto edge = [&](int y) {
            // Starts at the solid piece's box edge and walks inward until the first fully opaque
            // pixel, summing the alpha of the pixels passed. Example, left edge from x=10 with
            // alphas 0, 128, 255: fringe is 0.5, x stops at 12 and the edge is 11.5.
            const int step = leftEdge ? 1 : -1;
            int x = leftEdge ? box.left() : box.right();
            double fringe = 0;
            for (; qAlpha(image.pixel(x, y)) < 255; x += step)
                fringe += qAlpha(image.pixel(x, y)) / 255.0;
            return leftEdge ? x - fringe : x + 1 + fringe;
        };
        // Rows two below the top and three above the bottom keep clear of the stroke's ends. The
        // slope is positive when the edge lies further right higher up, so an edge at 20.0 on top
        // and 17.0 at bottom over 15 rows gives 0.2.
        const int top = box.top() + 2, bottom = box.bottom() - 3;
        const double slope = (edge(top) - edge(bottom)) / (bottom - top);
        QVERIFY2(slope >= leastSlope && slope <= mostSlope, qPrintable(QString::number(slope)));
    }

    // ground is the background every figure pixel differs from, fully transparent zero for
    // cmdShapes and white for imgShapes; sizes and colours list the figures left to right.
    void threeShapes_data()
    {
        QTest::addColumn<Id>("id");
        QTest::addColumn<QRgb>("ground");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::newRow("cmdShapes") << Id::ShapesButton << QRgb(0) << QList<QSize>{{25, 17}, {20, 21}, {23, 22}}
                                   << QList<QRgb>{0xFF000080, 0xFF800000, 0xFF008000};
        QTest::newRow("imgShapes") << Id::Shapes << kWhite << QList<QSize>{{61, 43}, {52, 61}, {50, 59}}
                                   << QList<QRgb>{0xFF004080, 0xFF800000, 0xFF008000};
    }
    void threeShapes()
    {
        QFETCH(Id, id);
        QFETCH(QRgb, ground);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<QRgb>, colours);
        const QImage image = Picture(id);
        const Test figure = [ground](QRgb c) { return c != ground; };

        // Left to right, separated by columns of bare ground.
        std::vector<QRect> boxes;
        // A run of columns holding figure pixels forms one figure; an empty column ends it.
        bool inFigure = false;
        for (int x = 0; x < image.width(); ++x) {
            const QRect column = Bounds(image, figure, QRect(x, 0, 1, image.height()));
            if (column.isNull()) {
                inFigure = false;
                continue;
            }
            if (!inFigure)
                boxes.push_back(column);
            boxes.back() |= column;
            inFigure = true;
        }
        QCOMPARE(int(boxes.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(boxes[size_t(i)].size(), sizes[i]);
            QCOMPARE(Hex(image.pixel(boxes[size_t(i)].center())), Hex(colours[i]));
        }
        const QRect block = boxes[0], round = boxes[1], triangle = boxes[2];
        // The first figure is a solid block: pixels of its exact colour fill its whole box and
        // appear nowhere else.
        QCOMPARE(Count(image, [&](QRgb c) { return c == colours[0]; }), block.width() * block.height());
        // The second figure is round, so its box corners show the ground.
        for (const QPoint corner : {round.topLeft(), round.topRight(), round.bottomLeft(), round.bottomRight()})
            QCOMPARE(Hex(image.pixel(corner)), Hex(ground));
        // Width of the figure pixels on row y within the triangle's columns; the apex is at most 3
        // wide and the base spans almost the whole box.
        const auto widthAt = [&](int y) {
            return Bounds(image, figure, QRect(triangle.left(), y, triangle.width(), 1)).width();
        };
        QVERIFY(widthAt(triangle.top()) <= 3);
        QVERIFY(widthAt(triangle.bottom()) >= triangle.width() - 1);
    }

    // The picture's 3x3 corners stay empty, and the ink holds enough bright red, near-black and
    // dark red pixels.
    void checkMark()
    {
        const QImage tick = Picture(Id::Check);
        const int w = tick.width(), h = tick.height();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 3, 0), QPoint(0, h - 3), QPoint(w - 3, h - 3)})
            QVERIFY(Bounds(tick, Inked, QRect(corner, QSize(3, 3))).isNull());

        constexpr QRgb kRed = 0xFFFC020C;
        QVERIFY(Count(tick, [](QRgb c) { return c == kRed; }) > 150);
        QVERIFY(Count(tick,
                      [](QRgb c) {
                          return qAlpha(c) >= 128 && std::max({qRed(c), qGreen(c), qBlue(c)}) < 0x40;
                      })
                > 40);
        QVERIFY(Count(tick,
                      [](QRgb c) {
                          return Opaque(c) && qRed(c) >= 0x70 && qRed(c) <= 0xE0 && qGreen(c) < 0x20 && qBlue(c) < 0x20;
                      })
                > 50);
        // The bright red never meets the background: an edge always lies between.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (tick.pixel(x, y) == kRed)
                    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                        QVERIFY(Opaque(tick.pixel(QPoint(x, y) + d)));

        // A short stroke down to the vertex, a long one up to the top right.
        const QRect ink = Bounds(tick, Inked);
        // Lowest row, highest row and leftmost column of ink; the vertex is the centre of the ink
        // on the lowest row.
        const QRect lowest = Bounds(tick, Inked, QRect(0, ink.bottom(), w, 1));
        const QRect highest = Bounds(tick, Inked, QRect(0, ink.top(), w, 1));
        const QRect leftmost = Bounds(tick, Inked, QRect(ink.left(), 0, 1, h));
        const QPointF vertex = QRectF(lowest).center();
        // The top tip sits in the right quarter, the vertex left of the middle yet more than 8
        // pixels right of the start, and the start at least 10 pixels above the vertex.
        QVERIFY(highest.left() > w * 3 / 4);
        QVERIFY(vertex.x() < w / 2.0 && vertex.x() > leftmost.left() + 8);
        QVERIFY(leftmost.center().y() < vertex.y() - 10);
        const QPointF toTip = QRectF(highest).center() - vertex;
        const QPointF toStart = QRectF(leftmost).center() - vertex;
        // The long stroke, vertex to tip, is more than 1.6 times the short one, vertex to start.
        QVERIFY(std::hypot(toTip.x(), toTip.y()) > 1.6 * std::hypot(toStart.x(), toStart.y()));
    }

    void toddlers()
    {
        const QImage word = Picture(Id::Toddlers);
        const int w = word.width(), h = word.height();
        // The top-left and bottom-right 8x8 corners hold no ink.
        QVERIFY(Bounds(word, Inked, QRect(0, 0, 8, 8)).isNull());
        QVERIFY(Bounds(word, Inked, QRect(w - 8, h - 8, 8, 8)).isNull());
        // One ink; where the edge is faint its colour is only as exact as its alpha allows.
        QCOMPARE(Count(word,
                       [](QRgb c) {
                           // Every inked pixel is near black, with no channel above 0x10 and red
                           // never below green.
                           return Inked(c) && (std::max({qRed(c), qGreen(c), qBlue(c)}) > 0x10 || qRed(c) < qGreen(c));
                       }),
                 0);
        QCOMPARE(Count(word,
                       [](QRgb c) {
                           // Solid pixels stay within 1 of the ink colour in each channel, and
                           // more than 150 match it exactly.
                           return qAlpha(c) >= 128
                                  && (std::abs(qRed(c) - 4) > 1 || std::abs(qGreen(c) - 2) > 1
                                      || std::abs(qBlue(c) - 4) > 1);
                       }),
                 0);
        QVERIFY(Count(word, [](QRgb c) { return c == 0xFF040204; }) > 150);

        // The caret stands alone at the lower left, below the start of the word.
        const QRect caret = Bounds(word, Inked, QRect(0, 0, 8, h));
        // Ink in the first 8 columns exists and starts below half the height.
        QVERIFY(!caret.isNull() && caret.top() > h / 2);

        // The baseline climbs: the word's lowest ink sits higher at the right.
        const int leftFoot = Bounds(word, Inked, QRect(16, 0, 25, h)).bottom();
        // y grows downward, so a larger bottom is lower: the ink in columns 16 to 40 must reach at
        // least 4 pixels lower than the ink in columns 65 to 89.
        const int rightFoot = Bounds(word, Inked, QRect(65, 0, 25, h)).bottom();
        QVERIFY2(leftFoot - rightFoot >= 4, qPrintable(QStringLiteral("%1 %2").arg(leftFoot).arg(rightFoot)));
    }
};

// QTEST_MAIN supplies main and runs every slot; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
