#pragma once
// The few X11 calls that the X11 parts share.

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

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

// A property of 32-bit values (cardinals, windows, atoms), at most `longest`
// of them; empty where the window has none of that type.
std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t longest);
bool Viewable(xcb_connection_t* c, xcb_window_t window);
// The root's children from the bottom up.
std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t root);
// The root's child that holds the window: the window manager's frame, or
// the window itself; 0 where there is none.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t window);

}  // namespace platform::x11
