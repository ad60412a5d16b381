#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "platform/lock.h"
#include "platform/x11/input_hold.h"
#include "platform/x11/other_windows.h"
#include "platform/x11/own_windows.h"

namespace platform {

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
//
// What it hears decides when; what is done is in three parts of its own:
// the program's two windows put right (x11::OwnWindows), other programs'
// windows and pop-ups sent out of the way (x11::OtherWindows), and the
// keyboard and pointer held (x11::InputHold).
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

private:
    // The two windows' X ids; 0 where this is not X11.
    struct Ids {
        std::uint32_t front = 0;
        std::uint32_t backdrop = 0;
    };
    static Ids IdsOf(QWidget* front, QWidget* backdrop);
    X11Lock(QWidget* front, QWidget* backdrop, Ids ids);

    void WatchOthers();
    void Want(bool raise);
    void WatchStacking();
    void Check();
    void Repair();
    void RootChanged(std::uint32_t atom);

    QPointer<QWidget> front_;
    QPointer<QWidget> backdrop_;
    std::uint32_t frontId_ = 0;
    std::uint32_t backdropId_ = 0;
    bool frontMapped_ = false;
    bool raiseWanted_ = false;
    // The stacking of other programs' windows is looked at on the next check.
    bool lookAbove_ = false;
    QTimer check_;
    QTimer newWindowManager_;
    RepairBudget budget_;
    x11::InputHold input_;
    x11::OwnWindows own_;
    x11::OtherWindows others_;
};

}  // namespace platform
