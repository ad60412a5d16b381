#include "app/backdrops.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/wayland/wayland_outputs.h"
#include "platform/x11/window_requests.h"

namespace app {

Backdrops::Backdrops(Form1* form1) : QObject(form1), form1_(form1)
{
    form1->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &Backdrops::Sync);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* gone) {
        if (auto it = covers_.find(gone); it != covers_.end()) {
            if (it->second) {
                it->second->hide();  // gone at once, not made anew on another screen meanwhile
                it->second->deleteLater();
            }
            covers_.erase(it);
        }
        Sync();
    });
}

// Run while the start-up backdrop is itself being destroyed: the covers must
// not bring their last events (their hiding) to a filter that compares them
// with it.
Backdrops::~Backdrops()
{
    for (auto& [screen, cover] : covers_) {
        if (cover) {
            cover->removeEventFilter(this);
            delete cover.data();
        }
    }
}

bool Backdrops::eventFilter(QObject* watched, QEvent* event)
{
    // On Wayland a click on another screen's backdrop gives it the keyboard
    // and the program cannot take it back; the keys go on to the main window
    // as if it had them, so the spacebar still plays.
    const QEvent::Type type = event->type();
    ui::Form* mainWindow = form1_ ? form1_->MainWindow() : nullptr;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched != form1_ && mainWindow
        && mainWindow->isVisible()) {
        mainWindow->TakeKey(event);
        return true;
    }
    if (watched == form1_) {
        if (event->type() == QEvent::Show) {
            // The compositor may put the start-up backdrop on another screen
            // than the one asked for (sway: the screen it has in focus); the
            // covers follow it there.
            if (QWindow* window = form1_->windowHandle(); window && window != followed_) {
                followed_ = window;  // anew where the backdrop's native window was made anew
                connect(window, &QWindow::screenChanged, this, &Backdrops::Sync);
            }
            for (auto& [screen, cover] : covers_)
                if (cover && cover->isHidden())
                    cover->showFullScreen();
            Sync();
        } else if (event->type() == QEvent::Hide) {
            for (auto& [screen, cover] : covers_)
                if (cover)
                    cover->hide();
        }
    }
    return QObject::eventFilter(watched, event);
}

void Backdrops::Sync()
{
    if (!form1_ || !form1_->isVisible())
        return;
    QScreen* own = form1_->screen();
    for (auto it = covers_.begin(); it != covers_.end();) {
        if (it->first == own || !it->second) {
            if (it->second)
                it->second->deleteLater();
            it = covers_.erase(it);
        } else {
            ++it;
        }
    }
    bool added = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != own && !covers_.count(screen)) {
            Cover(screen);
            added = true;
        }
    }
    // A new window may take the activation; the child stays with the main window.
    if (added)
        HandBack();
}

void Backdrops::Cover(QScreen* screen)
{
    auto* cover = new ui::Form(QStringLiteral("Backdrop"));
    cover->SetMaximised(true);
    cover->setObjectName(QStringLiteral("Backdrop"));
    QPalette black = cover->palette();
    black.setColor(QPalette::Window, Qt::black);
    cover->setPalette(black);
    cover->setAutoFillBackground(true);
    cover->setWindowIcon(form1_->windowIcon());
    cover->installEventFilter(this);
    // A click on it is a click on the backdrop, which the main window hears of.
    connect(cover, &ui::Form::MouseUp, form1_.data(), &ui::Form::MouseUp);
    connect(cover, &ui::Form::Activate, this, &Backdrops::HandBack);
    cover->createWinId();
    platform::BlackFromServer(cover);
    cover->windowHandle()->setScreen(screen);
    cover->setGeometry(screen->geometry());
    cover->showFullScreen();
    platform::FollowOutputs(cover, [cover] { cover->Renew(); });
    covers_[screen] = cover;
}

void Backdrops::HandBack()
{
    if (ui::Form* mainWindow = form1_ ? form1_->MainWindow() : nullptr; mainWindow && mainWindow->isVisible())
        mainWindow->Show();
}

}  // namespace app
