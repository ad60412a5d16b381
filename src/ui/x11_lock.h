#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "ui/lock.h"

namespace ui {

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
// manager does. It watches both windows' X events, with no timer of its own
// while all is well, and puts things back within a pass of the event loop:
// the front window loses keep-above or gains below, hidden, shaded, sticky,
// maximised or full-screen; it is covered (by the backdrop or anything but
// the program's own pop-ups) or unmapped; the backdrop is pressed, takes the
// focus, shows itself over the front window or leaves full-screen; the view
// leaves the program's desktop; another program's window stays above the
// front window; a new window manager takes over. It also holds the keyboard
// and the pointer whenever the front window is active.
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
    void Want(bool raise);
    void Check();
    bool StateWrong(std::uint32_t window, bool front);
    void Repair();
    void TakeInput();
    void Intruders();
    void RootChanged(std::uint32_t atom);
    // Learns what the window manager is (i3 or not) and asks it for what
    // only some keep (icewm's layer).
    void MeetWindowManager();
    bool FocusStraight();

    QPointer<QWidget> front_;
    QPointer<QWidget> backdrop_;
    std::uint32_t frontId_ = 0;
    std::uint32_t backdropId_ = 0;
    bool frontMapped_ = false;
    bool raiseWanted_ = false;
    bool sawAbove_ = false;
    bool sawFullscreen_ = false;
    std::optional<bool> focusStraight_;  // known from the first activation on
    QTimer check_;
    RepairBudget budget_;
    InputHold input_;
    QTimer newWindowManager_;
};

}  // namespace ui
