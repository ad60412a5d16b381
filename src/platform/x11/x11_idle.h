#pragma once

#include <xcb/xcb.h>

#include "platform/idle_inhibit.h"

namespace platform {

// The X server blanks the screen by itself after ten minutes without input
// (and powers it down with DPMS) wherever no desktop has turned that off, as
// under a bare window manager. Suspended per client: the server lets go on
// its own when the program ends.
class X11ScreenSaverSuspend : public IdleInhibitor {
public:
    X11ScreenSaverSuspend();
    void Hold() override { Suspend(true); }
    void Release() override { Suspend(false); }

private:
    void Suspend(bool suspend);

    xcb_connection_t* connection_ = nullptr;
};

}  // namespace platform
