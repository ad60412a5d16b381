/*
 * Finds and uses the Wayland compositor's keyboard-shortcuts-inhibit manager.
 * OffersShortcutsInhibitor asks on a short-lived connection of its own whether the global exists,
 * binding nothing. ShortcutsInhibitManager binds it on Qt's connection when Qt runs as a Wayland
 * client. Each ShortcutsInhibitor asks it to inhibit shortcuts for one window's surface on Qt's
 * seat, and passes the compositor's active and inactive events to its callback.
 */
#include "ui/wayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace ui::wayland {

namespace {

// Shared with OnGlobal through the listener's data pointer; bind says whether a matching global is
// bound or only noted.
struct Found {
    wl_registry* registry = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
    bool bind = false;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* found = static_cast<Found*>(data);
    if (std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) != 0)
        return;
    if (found->bind) {
        // Only the first matching global is bound; any later one with the same interface is
        // ignored.
        if (found->manager == nullptr)
            found->manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    } else {
        // This value is only ever tested against null by OffersShortcutsInhibitor and is never
        // used as a proxy.
        found->manager = reinterpret_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(1);  // seen, not bound
    }
}

// Globals removed later are not tracked: the manager, once bound, is kept until destruction.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistry{.global = OnGlobal, .global_remove = OnGlobalRemove};

QPlatformNativeInterface* Native()
{
    // Null unless a QGuiApplication exists on the "wayland" platform, so under X11 or XWayland the
    // manager and every inhibitor stay empty.
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("wayland")
               ? QGuiApplication::platformNativeInterface()
               : nullptr;
}

}  // namespace

Inhibiting OffersShortcutsInhibitor()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return Inhibiting::NoCompositor;
    Found found;
    found.registry = wl_display_get_registry(display);
    wl_registry_add_listener(found.registry, &kRegistry, &found);
    // A negative result means the connection failed, which is reported as NoCompositor; otherwise
    // the registry's globals have all been handled by now.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(found.registry);
    wl_display_disconnect(display);
    if (!answered)
        return Inhibiting::NoCompositor;
    // Offered only when a global with the inhibit manager's interface name was listed.
    return found.manager ? Inhibiting::Offered : Inhibiting::NotOffered;
}

ShortcutsInhibitManager::ShortcutsInhibitManager()
{
    QPlatformNativeInterface* native = Native();
    if (native == nullptr)
        return;
    // If Qt lacks either resource, manager_ stays null and Offered() is false.
    display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    seat_ = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    if (display_ == nullptr || seat_ == nullptr)
        return;
    // The globals are listed on a queue of our own, so that the round trip
    // dispatches none of Qt's events behind its back; the manager then joins
    // Qt's queue, and every inhibitor made from it with it.
    wl_event_queue* queue = wl_display_create_queue(display_);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    Found found;
    found.bind = true;
    found.registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(found.registry, &kRegistry, &found);
    // Dispatches only the private queue, so OnGlobal runs here and nothing of Qt's.
    wl_display_roundtrip_queue(display_, queue);
    // The manager is moved off the private queue before that queue is destroyed below.
    if (found.manager)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(found.manager), nullptr);
    wl_registry_destroy(found.registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    manager_ = found.manager;
}

ShortcutsInhibitManager::~ShortcutsInhibitManager()
{
    if (manager_) {
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(manager_);
        // The destroy request is sent at once rather than waiting for Qt's next flush.
        wl_display_flush(display_);
    }
}

const void* ShortcutsInhibitor::SurfaceOf(QWindow* window)
{
    QPlatformNativeInterface* native = Native();
    return native && window && window->handle() ? native->nativeResourceForWindow("surface", window) : nullptr;
}

ShortcutsInhibitor::ShortcutsInhibitor(ShortcutsInhibitManager& manager, QWindow* window, Changed changed)
    : manager_(manager), changed_(std::move(changed))
{
    // Recorded even when no inhibitor is made, so Surface() still reports it.
    surface_ = SurfaceOf(window);
    // With no surface or no manager, inhibitor_ stays null: Made() is false and the destructor
    // sends nothing.
    if (surface_ == nullptr || !manager.Offered())
        return;
    inhibitor_ = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
        manager.manager_, static_cast<wl_surface*>(const_cast<void*>(surface_)), manager.seat_);
    static constexpr zwp_keyboard_shortcuts_inhibitor_v1_listener kListener{.active = OnActive, .inactive = OnInactive};
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor_, &kListener, this);
    // Sends the request now so the compositor can answer with active or inactive.
    wl_display_flush(manager.display_);
}

ShortcutsInhibitor::~ShortcutsInhibitor()
{
    if (inhibitor_) {
        zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor_);
        wl_display_flush(manager_.display_);
    }
}

void ShortcutsInhibitor::OnActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*)
{
    // A copy: the call may end this inhibitor and ask for another.
    const Changed changed = static_cast<ShortcutsInhibitor*>(data)->changed_;
    // An empty callback leaves the event unhandled.
    if (changed)
        changed(true);
}

void ShortcutsInhibitor::OnInactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*)
{
    // A copy: the call may end this inhibitor and ask for another.
    const Changed changed = static_cast<ShortcutsInhibitor*>(data)->changed_;
    if (changed)
        changed(false);
}

}  // namespace ui::wayland
