#include "platform/wayland/wayland.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// Globals looked for in the compositor's list, and what was found of each:
// bound, or only seen (a non-null mark, never to be used).
struct Wanted {
    const wl_interface* interface;
    std::uint32_t version;
    void* proxy = nullptr;
};

struct Search {
    std::vector<Wanted>* wanted;
    bool bind;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* search = static_cast<Search*>(data);
    for (Wanted& w : *search->wanted) {
        if (w.proxy != nullptr || std::strcmp(interface, w.interface->name) != 0)
            continue;
        w.proxy = search->bind ? wl_registry_bind(registry, name, w.interface, std::min(version, w.version))
                               : reinterpret_cast<void*>(1);
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistry{.global = OnGlobal, .global_remove = OnGlobalRemove};

QPlatformNativeInterface* Native()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("wayland")
               ? QGuiApplication::platformNativeInterface()
               : nullptr;
}

// Binds what is wanted on Qt's own connection. The globals are listed on a
// queue of our own, so that the round trip dispatches none of Qt's events
// behind its back; what is bound then joins Qt's queue, and every object
// made from it with it.
void BindOnQtsConnection(wl_display* display, std::vector<Wanted>& wanted)
{
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    Search search{&wanted, true};
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &kRegistry, &search);
    wl_display_roundtrip_queue(display, queue);
    for (Wanted& w : wanted)
        if (w.proxy)
            wl_proxy_set_queue(static_cast<wl_proxy*>(w.proxy), nullptr);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
}

// The compositor's objects that the program's own surfaces are made with,
// bound once and kept for the run: Qt ends its connection only as the
// program ends.
struct SurfaceGlobals {
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
};

const SurfaceGlobals& Surfaces(wl_display* display)
{
    static SurfaceGlobals globals;
    static bool bound = false;
    if (!bound) {
        bound = true;
        std::vector<Wanted> wanted{
            {&wl_compositor_interface, 4}, {&wl_subcompositor_interface, 1}, {&wl_shm_interface, 1}};
        BindOnQtsConnection(display, wanted);
        globals.compositor = static_cast<wl_compositor*>(wanted[0].proxy);
        globals.subcompositor = static_cast<wl_subcompositor*>(wanted[1].proxy);
        globals.shm = static_cast<wl_shm*>(wanted[2].proxy);
    }
    return globals;
}

}  // namespace

wl_display* QtsDisplay()
{
    QPlatformNativeInterface* native = Native();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

wl_surface* SurfaceOf(QWindow* window)
{
    return static_cast<wl_surface*>(const_cast<void*>(ShortcutsInhibitor::SurfaceOf(window)));
}

void* BindGlobal(wl_display* display, const wl_interface* interface, unsigned version)
{
    std::vector<Wanted> wanted{{interface, version}};
    BindOnQtsConnection(display, wanted);
    return wanted[0].proxy;
}

Inhibiting OffersShortcutsInhibitor()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return Inhibiting::NoCompositor;
    std::vector<Wanted> wanted{{&zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1}};
    Search search{&wanted, false};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &search);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return Inhibiting::NoCompositor;
    return wanted[0].proxy ? Inhibiting::Offered : Inhibiting::NotOffered;
}

ShortcutsInhibitManager::ShortcutsInhibitManager()
{
    QPlatformNativeInterface* native = Native();
    if (native == nullptr)
        return;
    display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    seat_ = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    if (display_ == nullptr || seat_ == nullptr)
        return;
    manager_ = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        BindGlobal(display_, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
}

ShortcutsInhibitManager::~ShortcutsInhibitManager()
{
    if (manager_) {
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(manager_);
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
    surface_ = SurfaceOf(window);
    if (surface_ == nullptr || !manager.Offered())
        return;
    inhibitor_ = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
        manager.manager_, static_cast<wl_surface*>(const_cast<void*>(surface_)), manager.seat_);
    static constexpr zwp_keyboard_shortcuts_inhibitor_v1_listener kListener{.active = OnActive, .inactive = OnInactive};
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor_, &kListener, this);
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

void CommitAsItIs(QWindow* window)
{
    wl_surface* surface = SurfaceOf(window);
    wl_display* display = QtsDisplay();
    if (surface == nullptr || display == nullptr)
        return;
    wl_surface_commit(surface);
    wl_display_flush(display);
}

KeepComposited::KeepComposited(QWindow* window)
{
    parent_ = SurfaceOf(window);
    display_ = QtsDisplay();
    if (parent_ == nullptr || display_ == nullptr)
        return;
    const SurfaceGlobals& globals = Surfaces(display_);
    if (!globals.compositor || !globals.subcompositor || !globals.shm)
        return;
    // One pixel, wholly transparent.
    const int fd = memfd_create("quibbet-pixel", MFD_CLOEXEC);
    if (fd < 0)
        return;
    constexpr std::int32_t kBytes = 4;
    if (ftruncate(fd, kBytes) != 0) {
        close(fd);
        return;
    }
    wl_shm_pool* pool = wl_shm_create_pool(globals.shm, fd, kBytes);
    close(fd);
    buffer_ = wl_shm_pool_create_buffer(pool, 0, 1, 1, kBytes, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);

    pixel_ = wl_compositor_create_surface(globals.compositor);
    // Clicks and the pointer go through it to the window beneath.
    wl_region* nothing = wl_compositor_create_region(globals.compositor);
    wl_surface_set_input_region(pixel_, nothing);
    wl_region_destroy(nothing);
    subsurface_ = wl_subcompositor_get_subsurface(globals.subcompositor, pixel_, parent_);
    // Its own commits apply at once; its place, with the window's next
    // commit, which is made here rather than waited for.
    wl_subsurface_set_desync(subsurface_);
    wl_surface_attach(pixel_, buffer_, 0, 0);
    wl_surface_damage(pixel_, 0, 0, 1, 1);
    wl_surface_commit(pixel_);
    wl_surface_commit(parent_);
    wl_display_flush(display_);
}

KeepComposited::~KeepComposited()
{
    // The window's surface may be gone already (hidden): the sub-surface is
    // then unmapped, and its objects are still ours to destroy.
    if (subsurface_)
        wl_subsurface_destroy(subsurface_);
    if (pixel_)
        wl_surface_destroy(pixel_);
    if (buffer_)
        wl_buffer_destroy(buffer_);
    if (display_ && (subsurface_ || pixel_ || buffer_))
        wl_display_flush(display_);
}

}  // namespace platform::wayland
