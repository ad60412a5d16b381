#pragma once
// The few X11 calls that the window-system helpers and the X11 lock share.

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>

namespace platform::x11 {

// The application's X connection; null on any other platform.
xcb_connection_t* Connection();
xcb_window_t Root(xcb_connection_t* c);
// Only an atom some client has made already: XCB_ATOM_NONE means that no
// window manager here has heard of it.
xcb_atom_t Atom(xcb_connection_t* c, const char* name, bool onlyIfExists = false);
// A client message about `window`, sent to `to` for the clients that select
// `mask` there; with no mask, to the client that made `to`.
void SendMessage(xcb_connection_t* c, xcb_window_t to, std::uint32_t mask, xcb_window_t window, xcb_atom_t type,
                 std::initializer_list<std::uint32_t> data);
// Every request to the window manager is a client message to the root window,
// as the EWMH has it.
void SendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::initializer_list<std::uint32_t> data);

}  // namespace platform::x11
