#pragma once

#include <QString>

namespace ui {

// Picks the window system the program runs on, before the application object
// is made. In a Wayland session whose compositor lets a program inhibit its
// shortcuts, the program is a Wayland client: there the lock holds. In one
// whose compositor does not (weston), it runs through XWayland as before,
// where at least the window stays above and the parent is told the keyboard
// is not held. A platform the user chose (QT_QPA_PLATFORM) is left as it is,
// except in the login screen's own session (InKioskSession), where the
// program is always a Wayland client of the session's compositor.
void ChoosePlatform();

// Qt's notes on a choice made here on purpose, which nobody needs to read.
bool ExpectedNote(const char* category, const QString& text);

// The program runs through XWayland because the session's compositor offers
// no way to hold its shortcuts: the parent has to be told.
bool CompositorCannotHoldKeys();

// The window system lets no window keep itself above another (Wayland): the
// main window is then drawn inside its backdrop, as one surface.
bool OneSurface();

}  // namespace ui
