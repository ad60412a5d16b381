#pragma once
// What the X11 lock reads from and asks of the window manager, in the terms of
// the EWMH (Extended Window Manager Hints).

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform::x11 {

// Requests marked as coming from a pager: window managers carry those out
// without their focus-stealing rules.
constexpr std::uint32_t kFromPager = 2;
// A state's change asked of _NET_WM_STATE.
constexpr std::uint32_t kRemove = 0;
constexpr std::uint32_t kAdd = 1;

struct Atoms {
    // Asked for all at once and answered in one round trip, rather than one
    // each while the X server is busy mapping the backdrop.
    explicit Atoms(xcb_connection_t* c);

    xcb_atom_t state = XCB_ATOM_NONE, above = XCB_ATOM_NONE, below = XCB_ATOM_NONE, hidden = XCB_ATOM_NONE,
               shaded = XCB_ATOM_NONE, sticky = XCB_ATOM_NONE, fullscreen = XCB_ATOM_NONE,
               maximisedAcross = XCB_ATOM_NONE, maximisedDown = XCB_ATOM_NONE, activeWindow = XCB_ATOM_NONE,
               restackWindow = XCB_ATOM_NONE, desktop = XCB_ATOM_NONE, currentDesktop = XCB_ATOM_NONE,
               clientStacking = XCB_ATOM_NONE, windowManager = XCB_ATOM_NONE, name = XCB_ATOM_NONE,
               utf8 = XCB_ATOM_NONE;
    // The older GNOME layer hint, which icewm still keeps.
    xcb_atom_t layer = XCB_ATOM_NONE;
};

// Made on first use, for the program's one X connection.
const Atoms& TheAtoms(xcb_connection_t* c);

// A window's _NET_WM_STATE.
std::vector<xcb_atom_t> ReadState(xcb_connection_t* c, xcb_window_t window);
bool Has(const std::vector<xcb_atom_t>& state, xcb_atom_t atom);

}  // namespace platform::x11
