/*
 * Thin XCB helpers shared by the X11 parts. Each request that has a reply waits for it at once and
 * frees it with std::free. A failed or missing reply gives an empty vector, false, 0 or
 * XCB_ATOM_NONE rather than an error. Atom, SendMessage and SendToRoot serve the EWMH requests;
 * the rest read properties, map state and the window tree.
 */
#include "platform/x11/x11.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

xcb_connection_t* Connection()
{
    // qGuiApp is null before the QGuiApplication exists, and the native interface is null on any
    // platform but X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void SendMessage(xcb_connection_t* c, xcb_window_t to, std::uint32_t mask, xcb_window_t window, xcb_atom_t type,
                 std::initializer_list<std::uint32_t> data)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 gives five 32-bit data slots; any slot past the given list stays zero from the
    // memset.
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&message));
}

void SendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::initializer_list<std::uint32_t> data)
{
    SendMessage(c, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window, type,
                data);
}

std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t longest)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longest), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes here, so it is divided by four; 12 bytes give 3 values.
        values.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<xcb_window_t> children;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        children.assign(ids, ids + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return children;
}

xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    // The walk goes up the parents for at most eight levels. For root, frame, window, the second
    // pass finds the root as parent and returns the frame.
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
        std::free(tree);
        // No reply, or a window that is the root itself (whose parent is none), gives 0.
        if (parent == XCB_NONE)
            return 0;
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

}  // namespace platform::x11
