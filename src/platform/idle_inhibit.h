#pragma once

#include <memory>

class QWidget;

namespace platform {

// Keeps the screen saver and the display's blanking away for as long as it
// is held, where the window system or the desktop offers a way to (each has
// its own; a backend per way, chosen at start). Held and released by a rule
// that knows when (panel::ScreenAwake); ending the program lets it go.
class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    virtual void Hold() = 0;
    virtual void Release() = 0;
};

// The ways that serve on the platform the application runs on, for the
// program's window (whose surface a Wayland compositor keeps awake while it
// is shown): Wayland's idle-inhibit protocol, or the X server's own screen
// saver suspended; on both, the desktop's screen saver asked over D-Bus
// (org.freedesktop.ScreenSaver) where there is a session bus. Elsewhere
// (offscreen) nothing.
std::unique_ptr<IdleInhibitor> MakeIdleInhibitor(QWidget* window);

}  // namespace platform
