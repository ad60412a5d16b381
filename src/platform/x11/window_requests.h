#pragma once

#include <QWidget>

namespace platform {

// Asks the window manager to leave "show desktop" mode, in which it takes
// every window off the screen without minimising any. Does nothing where the
// window system has no such mode to leave (or is not X11).
void EndShowDesktop();

// Sends the X server the requests made so far. A window shown inside a load
// handler is otherwise mapped only when the event loop next waits, which the
// start-up pause never does.
void SendRequests();

// The window server fills the window with black wherever it shows, and the
// program keeps no picture of it: a full-screen backdrop would otherwise hold
// a screen-sized image of black (8 MB at 1920x1080, 33 MB at 3840x2160) and
// send it to the server whenever it is exposed. Elsewhere than X11 the window
// paints itself as before. Call before the window is first shown.
void BlackFromServer(QWidget* window);

}  // namespace platform
