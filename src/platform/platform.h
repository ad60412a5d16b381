#pragma once

#include <QString>

namespace platform {

// Picks the window system the program runs on, before the application object
// is made. In a Wayland session the program is a Wayland client, its main
// window drawn inside the backdrop: where the compositor lets a program
// inhibit its shortcuts the lock holds there; where it does not (weston) the
// parent is told so on the backdrop. XWayland serves only where Qt's Wayland
// plugin is missing. A platform the user chose (QT_QPA_PLATFORM) is left as
// it is, except in the login screen's own session (InKioskSession), where the
// program is always a Wayland client of the session's compositor.
void ChoosePlatform();

// Qt's notes on a choice made here on purpose, which nobody needs to read.
bool ExpectedNote(const char* category, const QString& text);

// The session's compositor offers no way to hold its shortcuts: where the
// program runs through XWayland all the same, the parent has to be told.
bool CompositorCannotHoldKeys();

// The window system lets no window keep itself above another (Wayland): the
// main window is then drawn inside its backdrop, as one surface.
bool OneSurface();

}  // namespace platform
