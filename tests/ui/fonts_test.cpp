// The program's text drawn with its own fonts alone, and a name in any
// script still shown, the system's fonts brought in for it.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <fontconfig/fontconfig.h>

#include "ui/controls.h"
#include "ui/fonts.h"

using namespace ui;

namespace {

// Whether any font of the system's own configuration has all of the text.
bool SystemHas(const QString& text)
{
    FcConfig* system = FcInitLoadConfigAndFonts();
    FcCharSet* chars = FcCharSetCreate();
    for (const char32_t c : text.toUcs4())
        FcCharSetAddChar(chars, c);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcObjectSet* file = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(system, pattern, file);
    const bool has = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(file);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(chars);
    FcConfigDestroy(system);
    return has;
}

}  // namespace

class FontsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { LoadFonts(); }

    // No font of the system is looked at: every family known, Qt's generic
    // names and the application's default font among them, is one of the
    // program's own.
    void onlyTheProgramsFamilies()
    {
        const QStringList own{kComic, kSans, kSerif};
        for (const QString& family : QFontDatabase::families())
            QVERIFY2(own.contains(QFontInfo(QFont(family)).family()), qPrintable(family));
        QCOMPARE(QFontInfo(QApplication::font()).family(), kSans);
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Sans"))).family(), kSans);
    }

    void layoutFonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Comic Neue") << kComic << false;
        QTest::newRow("Comic Neue bold") << kComic << true;
        QTest::newRow("Liberation Sans") << kSans << false;
        QTest::newRow("Liberation Sans bold") << kSans << true;
        QTest::newRow("Liberation Serif bold") << kSerif << true;
    }

    void layoutFonts()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        const QFontInfo info(LayoutFont(family, 12, bold));
        QCOMPARE(info.family(), family);
        QCOMPARE(info.bold(), bold);
        QVERIFY(QFontMetrics(LayoutFont(family, 12, bold)).inFontUcs4(U'W'));
    }

    void nameIsShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin") << QStringLiteral("Zo\u00EB \u00C5sa \u0141ucja");
        QTest::newRow("Greek") << QStringLiteral("\u0395\u03BB\u03AD\u03BD\u03B7");
        QTest::newRow("Cyrillic") << QStringLiteral("\u0410\u043D\u044F");
        QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u064A\u0645");
        QTest::newRow("Hebrew") << QStringLiteral("\u05E0\u05D5\u05E2\u05D4");
        QTest::newRow("Japanese") << QStringLiteral("\u3055\u304F\u3089");
    }

    // Whatever the parent types into the name box has its glyphs, where any
    // font of the machine has them.
    void nameIsShown()
    {
        QFETCH(QString, name);
        TextBox box(QString(), nullptr);
        box.setFont(LayoutFont(kComic, 21.75, false));
        const QFontMetrics before(box.font());
        bool own = true;
        for (const char32_t c : name.toUcs4())
            own = own && (c == U' ' || before.inFontUcs4(c));
        if (!own && !SystemHas(name.remove(QLatin1Char(' '))))
            QSKIP("no font of this machine has these characters");
        box.SetText(name);
        const QFontMetrics after(box.font());
        for (const char32_t c : name.toUcs4())
            QVERIFY2(c == U' ' || after.inFontUcs4(c), qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16)));
    }
};

int main(int argc, char** argv)
{
    PrepareFonts();  // as the program does, before the application is made
    QApplication application(argc, argv);
    FontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "fonts_test.moc"
