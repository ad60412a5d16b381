// What any Qt 6 Widgets program costs to show a window: the baseline that
// program_bench starts in turn with quibbet.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty"));
    window.showFullScreen();
    return app.exec();
}
