/*
 * Requests made straight on the X connection: sending what is queued, a background the server
 * fills with black, and leaving show-desktop mode. Each one does nothing where there is no X
 * connection.
 */
#include "platform/x11/window_requests.h"

#include <xcb/xcb.h>

#include "platform/x11/x11.h"

namespace platform {

using x11::Atom;
using x11::Connection;
using x11::Root;
using x11::SendToRoot;

void SendRequests()
{
    if (xcb_connection_t* c = Connection())
        xcb_flush(c);
}

void BlackFromServer(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr)
        return;
    // This is the first screen's black pixel. With Qt's updates turned off, the server's
    // background fill is all the window shows.
    const std::uint32_t black = xcb_setup_roots_iterator(xcb_get_setup(c)).data->black_pixel;
    xcb_change_window_attributes(c, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &black);
    window->setUpdatesEnabled(false);
}

void EndShowDesktop()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr)
        return;
    const xcb_atom_t showing = Atom(c, "_NET_SHOWING_DESKTOP", true);
    if (showing == XCB_ATOM_NONE)
        return;
    SendToRoot(c, Root(c), showing, {0});  // stop showing the desktop
    xcb_flush(c);
}

}  // namespace platform
