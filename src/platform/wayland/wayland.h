#pragma once

#include <functional>
#include <memory>

class QWindow;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_interface;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace platform::wayland {

// Qt's own connection, where the application is a Wayland client.
wl_display* QtsDisplay();
// A window's surface as Qt has it now (null before it is shown).
wl_surface* SurfaceOf(QWindow* window);
// The compositor's global of this interface bound on Qt's connection, so that
// its events are dispatched with Qt's on the main thread; nullptr where the
// compositor has none.
void* BindGlobal(wl_display* display, const wl_interface* interface, unsigned version);

// Whether the compositor WAYLAND_DISPLAY names lets a client inhibit its
// keyboard shortcuts. Asked on a connection of its own, before Qt makes one.
enum class Inhibiting { NoCompositor, Offered, NotOffered };
Inhibiting OffersShortcutsInhibitor();

// The compositor's inhibitor manager, bound on Qt's own connection so that
// its events are dispatched with Qt's on the main thread.
class ShortcutsInhibitManager {
public:
    // Empty (not Offered) where the application is no Wayland client or the
    // compositor has no such manager.
    ShortcutsInhibitManager();
    ~ShortcutsInhibitManager();
    ShortcutsInhibitManager(const ShortcutsInhibitManager&) = delete;
    ShortcutsInhibitManager& operator=(const ShortcutsInhibitManager&) = delete;

    bool Offered() const { return manager_ != nullptr; }

private:
    friend class ShortcutsInhibitor;
    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* manager_ = nullptr;
};

// One request that the compositor's shortcuts go to a window's surface while
// it has the keyboard. The compositor says when it holds (active) and when it
// stopped holding (inactive: a key the compositor keeps, a refusal).
class ShortcutsInhibitor {
public:
    using Changed = std::function<void(bool active)>;
    // Fails (Made() false) when the window has no surface now.
    ShortcutsInhibitor(ShortcutsInhibitManager& manager, QWindow* window, Changed changed);
    ~ShortcutsInhibitor();
    ShortcutsInhibitor(const ShortcutsInhibitor&) = delete;
    ShortcutsInhibitor& operator=(const ShortcutsInhibitor&) = delete;

    bool Made() const { return inhibitor_ != nullptr; }
    // The surface it was made for; a window shown again has a new one.
    const void* Surface() const { return surface_; }

    // The window's surface as Qt has it now (null before it is shown).
    static const void* SurfaceOf(QWindow* window);

private:
    static void OnActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*);
    static void OnInactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*);

    ShortcutsInhibitManager& manager_;
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor_ = nullptr;
    const void* surface_ = nullptr;
    Changed changed_;
};

// Commits the window's surface as it stands. Qt 6.4 acknowledges a
// compositor's configure and then commits only when it has something new to
// draw: a configure that changes nothing it draws stays unapplied until the
// next drawing, and the compositor goes on taking the window for what it was
// before it (sway holds what it shows for up to 200 ms, waiting for it).
void CommitAsItIs(QWindow* window);

// A window's surface that the compositor always composites, never hands
// straight to the output as it is (direct scan-out): a transparent pixel of
// the program's own lies on it, a sub-surface that takes no input, and a
// compositor scans out a lone surface only.
//
// sway 1.7 keeps one "scanning out" flag for all its outputs and repaints an
// output whole only when it sees that flag go from on to off; with a
// full-screen surface on each of two outputs, the other output's repaint
// comes in between and hides it. An output that then stops scanning out (a
// screenshot, a screen being shared, the pointer arriving) is repainted only
// where something changed since, and shows what it last composited: sway's
// grey, where the surface was scanned out from its first frame on. Measured
// with two plain full-screen Qt windows as well; a single one is spared.
class KeepComposited {
public:
    // On the window's surface as it is now; nothing where it has none (not
    // shown yet) or the compositor lacks what it takes.
    explicit KeepComposited(QWindow* window);
    ~KeepComposited();
    KeepComposited(const KeepComposited&) = delete;
    KeepComposited& operator=(const KeepComposited&) = delete;

    bool Made() const { return subsurface_ != nullptr; }
    // The surface it lies on; a window shown again has a new one.
    const void* Surface() const { return parent_; }

private:
    wl_display* display_ = nullptr;
    wl_surface* parent_ = nullptr;
    wl_surface* pixel_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

}  // namespace platform::wayland
