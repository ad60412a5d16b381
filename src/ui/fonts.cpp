#include "ui/fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QResource>
#include <QtGui/private/qfontdatabase_p.h>
#include <algorithm>

#include <fontconfig/fontconfig.h>

#include "ui/twips.h"

namespace ui {

namespace {

// All that the program's text asks of fontconfig: the families compiled into
// the program (LoadFonts registers them), the generic names that Qt's own
// widgets use (a drop-down list's items, the default font) leading to them,
// and the rendering of Debian's default configuration. With the system's
// configuration instead, fontconfig read some 50 files and the caches of
// every installed font as the program started, and matched each font of the
// main window against all of them: 3 to 5 ms of the start-up, for fonts the
// program never draws with.
constexpr char kOwnConfiguration[] = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="pattern">
    <edit name="antialias" mode="append"><bool>true</bool></edit>
    <edit name="hintstyle" mode="append"><const>hintslight</const></edit>
    <edit name="lcdfilter" mode="append"><const>lcddefault</const></edit>
  </match>
  <alias binding="same"><family>sans-serif</family><prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>Sans</family><prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>Sans Serif</family><prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>Liberation Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Liberation Sans</family></prefer></alias>
</fontconfig>
)";

// The system's own configuration, read the first time a text needs a
// character that the program's fonts do not have.
FcConfig* SystemConfiguration()
{
    static FcConfig* system = FcInitLoadConfigAndFonts();
    return system;
}

}  // namespace

void PrepareFonts()
{
    FcConfig* own = FcConfigCreate();
    if (own == nullptr)
        return;  // Qt reads the system's configuration instead
    if (FcConfigParseAndLoadFromMemory(own, reinterpret_cast<const FcChar8*>(kOwnConfiguration), FcTrue))
        FcConfigSetCurrent(own);  // takes a reference of its own
    FcConfigDestroy(own);
}

void LoadFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Stored uncompressed (src/ui/CMakeLists.txt): the font is read where
        // it lies in the executable, not unpacked into a copy on the heap.
        const QResource font(dir.filePath(name));
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(font.data()), font.size()));
    }
}

bool CoverText(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    FcCharSet* missing = FcCharSetCreate();
    if (missing == nullptr)
        return false;
    // Characters looked for once are not looked for again at every key,
    // whether a font was found for them or none has them.
    static FcCharSet* const soughtBefore = FcCharSetCreate();
    for (const char32_t c : text.toUcs4())
        if (c > U' ' && !FcCharSetHasChar(soughtBefore, c) && !metrics.inFontUcs4(c))
            FcCharSetAddChar(missing, c);
    if (soughtBefore != nullptr)
        FcCharSetMerge(soughtBefore, missing, nullptr);
    FcConfig* system = FcCharSetCount(missing) > 0 ? SystemConfiguration() : nullptr;
    FcPattern* pattern = system ? FcPatternCreate() : nullptr;
    bool added = false;
    if (pattern != nullptr) {
        FcPatternAddCharSet(pattern, FC_CHARSET, missing);
        FcConfigSubstitute(system, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* fonts = FcFontSort(system, pattern, FcFalse, nullptr, &result);
        // The best fonts first, each taken only for characters still missing.
        for (int i = 0; fonts != nullptr && i < fonts->nfont && FcCharSetCount(missing) > 0; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch
                || FcCharSetIntersectCount(missing, has) == 0
                || FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            if (QFontDatabase::addApplicationFont(QFile::decodeName(reinterpret_cast<const char*>(file))) < 0)
                continue;
            added = true;
            FcCharSet* rest = FcCharSetSubtract(missing, has);
            if (rest == nullptr)
                break;
            FcCharSetDestroy(missing);
            missing = rest;
        }
        if (fonts != nullptr)
            FcFontSetDestroy(fonts);
        FcPatternDestroy(pattern);
    }
    FcCharSetDestroy(missing);
    // Qt keeps the fonts it chose for each script, the characters' missing
    // ones among them, until it is told that its fonts have changed.
    if (added)
        QFontDatabasePrivate::instance()->invalidate();
    return added;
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
