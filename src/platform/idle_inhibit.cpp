#include "platform/idle_inhibit.h"

#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "platform/screensaver_dbus.h"
#include "platform/wayland/wayland_idle.h"
#include "platform/x11/x11.h"

namespace platform {

namespace {

// The X server blanks the screen by itself after ten minutes without input
// (and powers it down with DPMS) wherever no desktop has turned that off, as
// under a bare window manager. Suspended per client: the server lets go on
// its own when the program ends.
class X11ScreenSaverSuspend : public IdleInhibitor {
public:
    X11ScreenSaverSuspend()
    {
        connection_ = x11::Connection();
        if (connection_ == nullptr)
            return;
        const xcb_query_extension_reply_t* saver = xcb_get_extension_data(connection_, &xcb_screensaver_id);
        if (saver == nullptr || !saver->present)
            connection_ = nullptr;
    }
    void Hold() override { Suspend(true); }
    void Release() override { Suspend(false); }

private:
    void Suspend(bool suspend)
    {
        if (connection_ == nullptr)
            return;
        xcb_screensaver_suspend(connection_, suspend ? 1 : 0);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
};

class Every : public IdleInhibitor {
public:
    void Add(std::unique_ptr<IdleInhibitor> way) { ways_.push_back(std::move(way)); }
    void Hold() override
    {
        for (auto& way : ways_)
            way->Hold();
    }
    void Release() override
    {
        for (auto& way : ways_)
            way->Release();
    }

private:
    std::vector<std::unique_ptr<IdleInhibitor>> ways_;
};

}  // namespace

std::unique_ptr<IdleInhibitor> MakeIdleInhibitor(QWidget* window)
{
    auto every = std::make_unique<Every>();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland"))
        every->Add(std::make_unique<WaylandIdleInhibitor>(window));
    else if (platform == QLatin1String("xcb"))
        every->Add(std::make_unique<X11ScreenSaverSuspend>());
    else
        return every;
    every->Add(std::make_unique<ScreenSaverInhibitor>());
    return every;
}

}  // namespace platform
