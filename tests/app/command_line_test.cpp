/*
 * Checks app::ReadCommandLine against a table of argument lists. Each row gives the action, exit
 * status and first printed line expected, and the test also checks that any output ends its last
 * line. It runs without a QApplication, so none of these answers needs a window.
 */
#include <QTest>

#include "app/command_line.h"
#include "ui/version.h"

using app::CommandLine;
using Action = CommandLine::Action;

// Registering Action as a metatype lets it be a table column and be read back by QFETCH.
Q_DECLARE_METATYPE(Action)

// The play takes no command line; the two questions every desktop program
// answers are answered without a window, and anything else is refused.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");  // its first line
        QTest::newRow("none") << QStringList{} << Action::Play << 0 << "";
        QTest::newRow("--help") << QStringList{"--help"} << Action::Help << 0 << "Usage: quibbet [--help | --version]";
        QTest::newRow("-h") << QStringList{"-h"} << Action::Help << 0 << "Usage: quibbet [--help | --version]";
        QTest::newRow("--version") << QStringList{"--version"} << Action::Version << 0
                                   << QStringLiteral("quibbet %1").arg(ui::kVersion);
        QTest::newRow("help after the version") << QStringList{"--version", "--help"} << Action::Version << 0
                                                << QStringLiteral("quibbet %1").arg(ui::kVersion);
        // Only the first word decides: an unknown first word is refused with status 2 even when
        // --help follows it.
        QTest::newRow("unknown first") << QStringList{"--kiosk", "--help"} << Action::Refuse << 2
                                       << "quibbet: unknown argument '--kiosk'; see quibbet --help";
        QTest::newRow("-help") << QStringList{"-help"} << Action::Refuse << 2
                               << "quibbet: unknown argument '-help'; see quibbet --help";
        QTest::newRow("empty word") << QStringList{""} << Action::Refuse << 2
                                    << "quibbet: unknown argument ''; see quibbet --help";
        // Each control character in a refused word is printed as '?': the newline and the \x1b
        // byte in "a\nb\x1b[2J" come out as 'a?b?[2J'.
        QTest::newRow("control characters") << QStringList{"a\nb\x1b[2J"} << Action::Refuse << 2
                                            << "quibbet: unknown argument 'a?b?[2J'; see quibbet --help";
    }
    void words()
    {
        QFETCH(QStringList, words);
        QFETCH(Action, action);
        QFETCH(int, status);
        QFETCH(QString, text);
        std::vector<std::string> kept;
        for (const QString& w : words)
            kept.push_back(w.toStdString());
        // The string_views point into kept, which outlives the call; views taken from
        // toStdString() temporaries would dangle.
        const CommandLine line = app::ReadCommandLine(std::vector<std::string_view>(kept.begin(), kept.end()));
        QCOMPARE(line.action, action);
        QCOMPARE(line.status, status);
        const QString got = QString::fromStdString(line.text);
        QCOMPARE(got.section('\n', 0, 0), text);
        // Whatever is printed ends its last line.
        QVERIFY(got.isEmpty() || got.endsWith('\n'));
        // Version and refusal print exactly one line; help prints more and play prints nothing, so
        // neither of those may count one newline.
        QCOMPARE(got.count('\n') == 1, action == Action::Version || action == Action::Refuse);
    }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
