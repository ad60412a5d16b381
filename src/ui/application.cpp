#include "ui/application.h"

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Windows end only by being unloaded; closing the last one must not quit
    // behind the program's back.
    setQuitOnLastWindowClosed(false);
    // Named as its desktop entry: on Wayland this is the window's app id, by
    // which a desktop remembers what the parent allowed the program.
    setDesktopFileName(QStringLiteral("quibbet"));
    // The fonts are registered by the first window that has text (the main
    // window), after the backdrop, which has none, is on its way to the screen.
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace ui
