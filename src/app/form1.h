#pragma once

#include <QPointer>
#include <functional>

#include "ui/form.h"

namespace app {

// The backdrop ("Form1"): black over the whole screen behind the main window,
// so a child at the keyboard stays inside; the start-up window.
class Form1 : public ui::Form {
    Q_OBJECT
public:
    // Builds the main window that stays above the given backdrop.
    using MainWindowMaker = std::function<ui::Form*(Form1& backdrop)>;

    explicit Form1(ui::Form* mainWindow);
    // The main window is built when the backdrop loads, once it is shown.
    explicit Form1(MainWindowMaker makeMainWindow);

    ui::Form* MainWindow() const { return mainWindow_; }

private:
    void Form_Load();
    void Form_MouseUp();
    void Form_Activate();

    QPointer<ui::Form> mainWindow_;
    MainWindowMaker makeMainWindow_;
};

}  // namespace app
