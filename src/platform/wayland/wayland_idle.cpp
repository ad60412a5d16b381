#include "platform/wayland/wayland_idle.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"

namespace platform {

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto** manager = static_cast<zwp_idle_inhibit_manager_v1**>(data);
    if (*manager == nullptr && std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        *manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistry{.global = OnGlobal, .global_remove = OnGlobalRemove};

QPlatformNativeInterface* Native()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("wayland")
               ? QGuiApplication::platformNativeInterface()
               : nullptr;
}

}  // namespace

WaylandIdleInhibitor::WaylandIdleInhibitor(QWidget* window) : window_(window) {}

WaylandIdleInhibitor::~WaylandIdleInhibitor()
{
    Release();
    if (manager_) {
        zwp_idle_inhibit_manager_v1_destroy(manager_);
        wl_display_flush(display_);
    }
}

// The globals are listed on a queue of our own, so that the round trip
// dispatches none of Qt's events behind its back.
bool WaylandIdleInhibitor::Bind()
{
    if (bound_)
        return manager_ != nullptr;
    bound_ = true;
    QPlatformNativeInterface* native = Native();
    if (native == nullptr)
        return false;
    display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display_ == nullptr)
        return false;
    wl_event_queue* queue = wl_display_create_queue(display_);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &kRegistry, &manager_);
    wl_display_roundtrip_queue(display_, queue);
    if (manager_)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager_), nullptr);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return manager_ != nullptr;
}

void WaylandIdleInhibitor::Hold()
{
    if (inhibitor_ || !window_ || !Bind())
        return;
    QWindow* window = window_->window()->windowHandle();
    auto* surface = window && window->handle()
                        ? static_cast<wl_surface*>(Native()->nativeResourceForWindow("surface", window))
                        : nullptr;
    if (surface == nullptr)
        return;
    inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(manager_, surface);
    wl_display_flush(display_);
}

void WaylandIdleInhibitor::Release()
{
    if (inhibitor_ == nullptr)
        return;
    zwp_idle_inhibitor_v1_destroy(inhibitor_);
    inhibitor_ = nullptr;
    wl_display_flush(display_);
}

}  // namespace platform
