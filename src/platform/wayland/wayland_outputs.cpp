#include "platform/wayland/wayland_outputs.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "platform/wayland/wayland.h"

namespace platform {

void FollowOutputs(QWidget* fullScreenWindow, std::function<void()> renew)
{
    if (fullScreenWindow && QGuiApplication::platformName() == QLatin1String("wayland"))
        OutputFollower::Instance().Follow(fullScreenWindow, std::move(renew));
}

OutputFollower& OutputFollower::Instance()
{
    static OutputFollower follower;
    return follower;
}

// Told before Qt moves the screen's windows to another screen: once it has,
// each is made anew there, full-screen on the output it is on now. weston
// keeps a full-screen window whose output went as a plain window on another,
// beside its own panel, and answers no request to make it full-screen again
// that a commit does not follow at once.
OutputFollower::OutputFollower()
{
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* gone) {
        for (auto& [handle, followed] : windows_) {
            if (!followed.window || handle->screen() != gone)
                continue;
            QTimer::singleShot(0, this, [this, followed] {
                if (followed.window && followed.window->isVisible())
                    Renew(followed);
            });
        }
    });
}

OutputFollower::~OutputFollower()
{
    for (auto& [window, pixel] : composited_)
        (void)pixel.release();
}

void OutputFollower::Follow(QWidget* window, std::function<void()> renew)
{
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || windows_.count(handle))
        return;
    const Followed followed{window, std::move(renew)};
    windows_[handle] = followed;
    handle->installEventFilter(this);
    connect(handle, &QObject::destroyed, this, [this, handle] {
        windows_.erase(handle);
        composited_.erase(handle);
        resized_.erase(handle);
    });
    connect(handle, &QWindow::screenChanged, this, [this, followed](QScreen* screen) {
        Watch(screen);
        CheckSoon(followed);
    });
    Watch(handle->screen());
    if (handle->isExposed())
        Composite(handle);
}

// An output's scale shows in Qt as a new size of its screen (in logical
// pixels) and a new pixel ratio.
void OutputFollower::Watch(QScreen* screen)
{
    if (screen == nullptr || !watched_.insert(screen).second)
        return;
    connect(screen, &QObject::destroyed, this, [this, screen] { watched_.erase(screen); });
    const auto changed = [this, screen] {
        for (auto& [handle, followed] : windows_)
            if (followed.window && handle->screen() == screen)
                CheckSoon(followed);
    };
    connect(screen, &QScreen::geometryChanged, this, changed);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, changed);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
}

// Once Qt has taken in the whole change, after the event in hand.
void OutputFollower::CheckSoon(const Followed& followed)
{
    QTimer::singleShot(0, this, [this, followed] {
        if (followed.window)
            RenewIfScaleChanged(followed);
    });
}

bool OutputFollower::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        if (auto* window = qobject_cast<QWindow*>(watched); window && windows_.count(window))
            resized_.insert(window);
    }
    if (type == QEvent::Expose || type == QEvent::Hide || type == QEvent::PlatformSurface) {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && windows_.count(window)) {
            if (type == QEvent::Expose && window->isExposed()) {
                // Qt has just acknowledged a configure (an expose follows
                // each). One that changed the size Qt draws at anew and
                // commits; one that changed nothing it draws is applied here.
                if (!resized_.erase(window))
                    wayland::CommitAsItIs(window);
                Composite(window);
            } else if (type == QEvent::Hide
                       || (type == QEvent::PlatformSurface
                           && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
                                  == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed))
                composited_.erase(window);  // its surface goes; the next one gets a pixel of its own
        }
    }
    return QObject::eventFilter(watched, event);
}

void OutputFollower::Composite(QWindow* window)
{
    const void* surface = wayland::ShortcutsInhibitor::SurfaceOf(window);
    auto it = composited_.find(window);
    if (surface == nullptr || (it != composited_.end() && it->second->Surface() == surface))
        return;
    composited_[window] = std::make_unique<wayland::KeepComposited>(window);
}

// Made anew, the window takes the scale of the output it is on: hidden, its
// native window let go, and shown full-screen again, with the keyboard if it
// had it. Every control and the play in it stay as they were.
void OutputFollower::RenewIfScaleChanged(const Followed& followed)
{
    QWidget* window = followed.window;
    QWindow* handle = window->windowHandle();
    if (!window->isVisible() || handle == nullptr || handle->handle() == nullptr || handle->screen() == nullptr)
        return;
    if (qFuzzyCompare(handle->devicePixelRatio(), handle->screen()->devicePixelRatio()))
        return;
    Renew(followed);
}

// Taken by value: the entry it may come from is dropped here.
void OutputFollower::Renew(Followed followed)
{
    ++renewals_;
    QWidget* window = followed.window;
    QWindow* handle = window->windowHandle();
    composited_.erase(handle);
    windows_.erase(handle);
    resized_.erase(handle);
    followed.renew();
    Follow(window, followed.renew);
}

}  // namespace platform
