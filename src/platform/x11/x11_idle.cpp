/*
 * Suspends or resumes the X server's own screen saver through the screensaver extension, which the
 * constructor checks for once. Without a connection or the extension, both calls do nothing.
 */
#include "platform/x11/x11_idle.h"

#include <xcb/screensaver.h>

#include "platform/x11/x11.h"

namespace platform {

X11ScreenSaverSuspend::X11ScreenSaverSuspend()
{
    connection_ = x11::Connection();
    if (connection_ == nullptr)
        return;
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(connection_, &xcb_screensaver_id);
    if (saver == nullptr || !saver->present)
        connection_ = nullptr;
}

void X11ScreenSaverSuspend::Suspend(bool suspend)
{
    if (connection_ == nullptr)
        return;
    xcb_screensaver_suspend(connection_, suspend ? 1 : 0);
    xcb_flush(connection_);
}

}  // namespace platform
