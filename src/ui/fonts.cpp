#include "ui/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>
#include <algorithm>
#include <thread>

#include <fontconfig/fontconfig.h>

#include "ui/twips.h"

namespace ui {

namespace {

// Joined at exit too, should the program end before loading its fonts.
std::jthread gPreparing;

}  // namespace

void PrepareFonts()
{
    try {
        gPreparing = std::jthread([] { FcInit(); });
    } catch (...) {
        // No thread: Qt reads the configuration itself, a little later.
    }
}

void LoadFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Two threads reading it at once would each read all of it.
    if (gPreparing.joinable())
        gPreparing.join();
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Stored uncompressed (src/ui/CMakeLists.txt): the font is read where
        // it lies in the executable, not unpacked into a copy on the heap.
        const QResource font(dir.filePath(name));
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(font.data()), font.size()));
    }
}

QFont LayoutFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    font.setPixelSize(std::max(1, qRound(points * 96.0 / 72.0 * LayoutScale())));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace ui
