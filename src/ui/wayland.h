#pragma once

#include <functional>
#include <memory>

class QWindow;
struct wl_display;
struct wl_seat;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace ui::wayland {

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

}  // namespace ui::wayland
