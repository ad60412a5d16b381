#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include "platform/lock.h"

namespace platform {

// Window-manager keys (Alt+Tab, Super, Alt+Space, Alt+F4) and pointer
// gestures (Alt+wheel, Alt+drag, Super+drag) do nothing outside the program
// while it holds the keyboard and the pointer; with owner events, keys still
// go to whichever of the program's own windows has the focus, and clicks to
// the window under the pointer.
class InputHold {
public:
    ~InputHold() { Release(); }
    // False when the server refused the keyboard (another client holds it) or
    // this is not X11: the program then carries on without the hold. The
    // pointer is taken as well where it is free.
    bool Take(std::uint32_t window);
    void Release();
    bool Held() const { return held_; }

private:
    bool held_ = false;
    bool pointer_ = false;
};

// Keeps a front window above its full-screen backdrop whatever the window
// manager does. It watches both windows' X events and the stacking of the
// root window's children, with no timer of its own while all is well, and
// puts things back within a pass of the event loop: the front window loses
// keep-above or gains below, hidden, shaded, sticky, maximised or
// full-screen; it is covered (by the backdrop or anything but the program's
// own pop-ups) or unmapped; the backdrop is pressed, takes the focus, shows
// itself over the front window or leaves full-screen; the view leaves the
// program's desktop; another program's window comes above the backdrop, or
// its pop-up (a notification) over the front window; a new window manager
// takes over. Other programs' windows it sent below get their state back
// when it ends. It also holds the keyboard and the pointer whenever the
// front window is active, and takes them back in the same breath as the
// program's own drop-down lists and menus let them go.
class X11Lock : public QObject, public QAbstractNativeEventFilter, public Lock {
public:
    // Both windows must exist (winId) and the front one not yet be mapped, so
    // that its first visibility report is seen.
    X11Lock(QWidget* front, QWidget* backdrop);
    ~X11Lock() override;

    // The front window has become the active window.
    void FrontActivated() override;
    void Activate(QWidget* front) override;
    int Repairs() const override { return budget_.Spent(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What another program's window had before it was sent below.
    struct Before {
        bool above = false;
        bool below = false;
        // When it was last sent below: the window manager is given a moment
        // to carry that out before the window counts as above again.
        std::int64_t sentAt = 0;
        int times = 0;
    };

    void Want(bool raise);
    void WatchRoot();
    void WatchStacking();
    void Check();
    bool StateWrong(std::uint32_t window, bool front);
    void Repair();
    void TakeInput();
    bool KeyOrButton(const void* message) const;
    void HoldServer();
    void ReleaseServer();
    std::vector<std::uint32_t> ManagedAbove();
    std::vector<std::uint32_t> PopUpsOver();
    bool Covered();
    std::vector<std::uint32_t> Shown(const std::vector<std::uint32_t>& windows, bool any);
    std::uint32_t TopLevel(std::uint32_t window);
    bool Own(std::uint32_t window) const;
    bool GivenUp(std::uint32_t popUp) const;
    std::uint32_t WindowManagerBase() const;
    void Intruders(const std::vector<std::uint32_t>& windows);
    void Lower(const std::vector<std::uint32_t>& popUps);
    void PutBack();
    void RootChanged(std::uint32_t atom);

    QPointer<QWidget> front_;
    QPointer<QWidget> backdrop_;
    std::uint32_t frontId_ = 0;
    std::uint32_t backdropId_ = 0;
    bool frontMapped_ = false;
    bool raiseWanted_ = false;
    bool sawAbove_ = false;
    bool sawFullscreen_ = false;
    bool focusStraight_ = false;
    bool serverHeld_ = false;
    std::uint8_t inputExtension_ = 0;
    // The stacking of other programs' windows is looked at on the next check.
    bool lookAbove_ = false;
    std::uint32_t root_ = 0;
    // Windows made by this program's connection: its pop-ups among them.
    std::uint32_t ownBase_ = 0;
    std::uint32_t ownMask_ = 0;
    // Windows made by the window manager's connection: its frames, menus and
    // panels.
    std::uint32_t wmBase_ = 0;
    // The root window's children that hold the two windows (the window
    // manager's frames), found again when a window is reparented.
    std::uint32_t frontTop_ = 0;
    std::uint32_t backdropTop_ = 0;
    std::map<std::uint32_t, Before> sentBelow_;
    // How many times each of another program's pop-ups was lowered.
    std::map<std::uint32_t, int> lowered_;
    xcb_connection_t* watch_ = nullptr;
    std::unique_ptr<QSocketNotifier> watchNotifier_;
    QTimer check_;
    QTimer settled_;
    RepairBudget budget_;
    InputHold input_;
    QTimer newWindowManager_;
};

}  // namespace platform
