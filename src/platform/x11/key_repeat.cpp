#include "platform/x11/key_repeat.h"

#include <QGuiApplication>

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace platform {

namespace {

constexpr std::uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;

// The question put to the server, and its answer once read.
struct Asked {
    xcb_connection_t* connection = nullptr;
    xcb_xkb_per_client_flags_cookie_t cookie{};
    std::optional<bool> granted;
};

Asked& TheAsked()
{
    static Asked asked;
    return asked;
}

}  // namespace

void KeepHeldKeysWhole()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr)
        return;
    // Qt has already enabled XKB on its connection. The answer is read only
    // when a release that Qt calls a repeat first needs it, long after it has
    // come: nothing at start-up waits for the server.
    Asked& asked = TheAsked();
    asked.connection = c;
    asked.cookie = xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, kDetectable, kDetectable, 0, 0, 0);
    asked.granted.reset();
}

bool RepeatsSendNoRelease()
{
    Asked& asked = TheAsked();
    if (!asked.granted) {
        if (asked.connection == nullptr)
            return false;
        xcb_generic_error_t* error = nullptr;
        xcb_xkb_per_client_flags_reply_t* reply =
            xcb_xkb_per_client_flags_reply(asked.connection, asked.cookie, &error);
        asked.granted = reply != nullptr && (reply->value & kDetectable) != 0;
        std::free(reply);
        std::free(error);
    }
    return *asked.granted;
}

}  // namespace platform
