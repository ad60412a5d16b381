#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/idle_inhibit.h"

struct wl_display;
struct wl_surface;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

namespace platform {

// Wayland's way: the compositor neither blanks the screen nor starts its
// screen saver while the window's surface, which carries the inhibitor, is
// shown. The compositor's manager is bound on Qt's own connection at the
// first hold, not at start-up.
class WaylandIdleInhibitor : public IdleInhibitor {
public:
    explicit WaylandIdleInhibitor(QWidget* window);
    ~WaylandIdleInhibitor() override;
    WaylandIdleInhibitor(const WaylandIdleInhibitor&) = delete;
    WaylandIdleInhibitor& operator=(const WaylandIdleInhibitor&) = delete;

    void Hold() override;
    void Release() override;

private:
    bool Bind();

    QPointer<QWidget> window_;
    wl_display* display_ = nullptr;
    zwp_idle_inhibit_manager_v1* manager_ = nullptr;
    zwp_idle_inhibitor_v1* inhibitor_ = nullptr;
    bool bound_ = false;
};

}  // namespace platform
