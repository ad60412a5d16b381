/*
 * Keeps the compositor from blanking the screen or starting its screen saver while the widget's
 * top-level window is shown, through the idle-inhibit protocol on Qt's own connection. Hold binds
 * the manager on first use and makes one inhibitor on the window's current surface; Release
 * destroys it. Each request is flushed at once, so the compositor gets it without waiting for Qt's
 * next flush.
 */
#include "platform/wayland/wayland_idle.h"

#include <QWindow>

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "platform/wayland/wayland.h"

namespace platform {

WaylandIdleInhibitor::WaylandIdleInhibitor(QWidget* window) : window_(window) {}

WaylandIdleInhibitor::~WaylandIdleInhibitor()
{
    // The inhibitor is released before the manager it was made from is destroyed.
    Release();
    if (manager_) {
        zwp_idle_inhibit_manager_v1_destroy(manager_);
        wl_display_flush(display_);
    }
}

// Bound at the first hold, not at start-up: most runs never set the timer.
bool WaylandIdleInhibitor::Bind()
{
    // bound_ allows only one binding attempt, so a failed one is never retried.
    if (bound_)
        return manager_ != nullptr;
    bound_ = true;
    display_ = wayland::QtsDisplay();
    if (display_ == nullptr)
        return false;
    manager_ = static_cast<zwp_idle_inhibit_manager_v1*>(
        wayland::BindGlobal(display_, &zwp_idle_inhibit_manager_v1_interface, 1));
    return manager_ != nullptr;
}

void WaylandIdleInhibitor::Hold()
{
    // A second Hold while one inhibitor exists does nothing.
    if (inhibitor_ || !window_ || !Bind())
        return;
    QWindow* window = window_->window()->windowHandle();
    // A window without a native handle has no surface yet, so none is asked for.
    wl_surface* surface = window && window->handle() ? wayland::SurfaceOf(window) : nullptr;
    if (surface == nullptr)
        return;
    inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(manager_, surface);
    wl_display_flush(display_);
}

void WaylandIdleInhibitor::Release()
{
    if (inhibitor_ == nullptr)
        return;
    zwp_idle_inhibitor_v1_destroy(inhibitor_);
    inhibitor_ = nullptr;
    wl_display_flush(display_);
}

}  // namespace platform
