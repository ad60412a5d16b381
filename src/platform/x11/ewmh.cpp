/*
 * Interns the EWMH atoms the program uses and reads a window's _NET_WM_STATE list. The Atoms
 * constructor sends every intern request before waiting on any reply, so the round trips overlap
 * instead of running one after another. TheAtoms keeps one Atoms in a static for the whole
 * process. ReadState returns the window's state atoms, and Has tests whether one of them is
 * present.
 */
#include "platform/x11/ewmh.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

Atoms::Atoms(xcb_connection_t* c)
{
    // Each entry pairs an Atoms member with its name; asked is filled in the same order, so index
    // i of both refers to the same atom.
    const struct {
        xcb_atom_t Atoms::*atom;
        const char* name;
        // False in every entry: the server creates any atom it does not have yet, instead of
        // answering with none.
        bool onlyIfExists;
    } names[] = {
        {&Atoms::state, "_NET_WM_STATE", false},
        {&Atoms::above, "_NET_WM_STATE_ABOVE", false},
        {&Atoms::below, "_NET_WM_STATE_BELOW", false},
        {&Atoms::hidden, "_NET_WM_STATE_HIDDEN", false},
        {&Atoms::shaded, "_NET_WM_STATE_SHADED", false},
        {&Atoms::sticky, "_NET_WM_STATE_STICKY", false},
        {&Atoms::fullscreen, "_NET_WM_STATE_FULLSCREEN", false},
        {&Atoms::maximisedAcross, "_NET_WM_STATE_MAXIMIZED_HORZ", false},
        {&Atoms::maximisedDown, "_NET_WM_STATE_MAXIMIZED_VERT", false},
        {&Atoms::activeWindow, "_NET_ACTIVE_WINDOW", false},
        {&Atoms::restackWindow, "_NET_RESTACK_WINDOW", false},
        {&Atoms::desktop, "_NET_WM_DESKTOP", false},
        {&Atoms::currentDesktop, "_NET_CURRENT_DESKTOP", false},
        {&Atoms::clientStacking, "_NET_CLIENT_LIST_STACKING", false},
        {&Atoms::windowManager, "_NET_SUPPORTING_WM_CHECK", false},
        {&Atoms::name, "_NET_WM_NAME", false},
        {&Atoms::utf8, "UTF8_STRING", false},
        // Made here even when no window manager has made it yet: one that
        // keeps it (icewm) may take over later.
        {&Atoms::layer, "_WIN_LAYER", false},
    };
    std::vector<xcb_intern_atom_cookie_t> asked;
    for (const auto& n : names)
        asked.push_back(xcb_intern_atom(c, n.onlyIfExists, std::uint16_t(std::strlen(n.name)), n.name));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, asked[i], nullptr);
        // A failed request leaves that member as XCB_ATOM_NONE.
        this->*names[i].atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
}

const Atoms& TheAtoms(xcb_connection_t* c)
{
    // Made on the first call with that call's connection; the connection passed on later calls is
    // ignored.
    static const Atoms atoms(c);
    return atoms;
}

std::vector<xcb_atom_t> ReadState(xcb_connection_t* c, xcb_window_t window)
{
    const Atoms& a = TheAtoms(c);
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, a.state, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<xcb_atom_t> state;
    // A window without the property answers with format 0 and gives an empty list.
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes: three atoms give 12 bytes, and 12 / 4 gives 3.
        state.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return state;
}

bool Has(const std::vector<xcb_atom_t>& state, xcb_atom_t atom)
{
    return std::find(state.begin(), state.end(), atom) != state.end();
}

}  // namespace platform::x11
