#pragma once

#include <QFont>
#include <QString>

namespace ui {

// The three stand-in families, compiled into the program.
inline const QString kComic = QStringLiteral("Comic Neue");        // for Comic Sans MS
inline const QString kSans = QStringLiteral("Liberation Sans");    // for MS Sans Serif
inline const QString kSerif = QStringLiteral("Liberation Serif");  // for Times New Roman

// Gives fontconfig the program's own configuration, which knows only the
// embedded fonts, instead of the system's and every font installed. Call
// before the application object is made.
void PrepareFonts();

// Registers the embedded fonts with Qt; call once after QApplication exists.
void LoadFonts();

// Where the text has characters that none of the program's fonts has (a
// name in another script), brings in the system's fonts that have them;
// true when it did, and text laid out before then is to be laid out again.
bool CoverText(const QString& text, const QFont& font);

// A font of the layout, given in points at 96 dots per inch, as pixels so that
// the window looks the same whatever the screen reports.
QFont LayoutFont(const QString& family, double points, bool bold);

}  // namespace ui
