/*
 * Builds one inhibitor that passes Hold and Release to every backend fitting the Qt platform:
 * Wayland's or X11's own, plus the D-Bus screen saver one.
 */
#include "platform/idle_inhibit.h"

#include <QGuiApplication>

#include <vector>

#include "platform/screensaver_dbus.h"
#include "platform/wayland/wayland_idle.h"
#include "platform/x11/x11_idle.h"

namespace platform {

namespace {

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
    // Reached only on wayland or xcb; any other platform gets an Every with no ways, whose Hold
    // and Release do nothing.
    every->Add(std::make_unique<ScreenSaverInhibitor>());
    return every;
}

}  // namespace platform
