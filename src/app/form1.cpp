#include "app/form1.h"

#include "ui/form2_layout.h"
#include "ui/try.h"

namespace app {

Form1::Form1(ui::Form* mainWindow) : Form1(MainWindowMaker{}) { mainWindow_ = mainWindow; }

Form1::Form1(MainWindowMaker makeMainWindow)
    : ui::Form(QStringLiteral("Form1")), makeMainWindow_(std::move(makeMainWindow))
{
    ui::BuildForm1(*this);
    connect(this, &ui::Form::Load, this, &Form1::Form_Load);
    connect(this, &ui::Form::MouseUp, this, &Form1::Form_MouseUp);
    connect(this, &ui::Form::Activate, this, &Form1::Form_Activate);
}

void Form1::Form_Load()
{
    ui::Try([&] { Show(); });
    // Built only once the backdrop is on its way to the screen: the X server
    // and the window manager map it on the other core meanwhile, and the
    // screen goes black before the main window is ready.
    ui::Try([&] {
        if (!mainWindow_ && makeMainWindow_)
            mainWindow_ = makeMainWindow_(*this);
    });
    ui::Try([&] {
        if (mainWindow_)
            mainWindow_->Show();
    });
}

// The backdrop made active (Alt+Tab, a click) would otherwise cover the main
// window; the child is taken straight back to it.
void Form1::Form_Activate()
{
    if (mainWindow_ && mainWindow_->isVisible())
        mainWindow_->Show();
}

void Form1::Form_MouseUp()
{
    if (mainWindow_)
        mainWindow_->Show();
}

}  // namespace app
