#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace platform::x11 {

// Other programs' windows and pop-ups that come over the program's: a window
// the window manager stacks above the backdrop, or anything shown over the
// front window (a notification, another program's menu). It hears of the
// root's children coming up, moving and being restacked, sends such windows
// below the backdrop and lowers such pop-ups, and at the end gives every
// window it sent below the state it had before.
class OtherWindows : public QObject {
public:
    // For the program's front window `front` (X window `frontId`) and its
    // backdrop; watches nothing where the ids are 0 (not X11), and nothing
    // before Watch. `lookAgain` is told whenever the stacking may have
    // changed.
    OtherWindows(QWidget* front, std::uint32_t frontId, std::uint32_t backdropId, std::function<void()> lookAgain);
    ~OtherWindows() override;

    // Starts hearing of the root's children (see WatchRoot); from the front
    // window's first map on, so that the connection it opens comes after the
    // window's map request.
    void Watch();
    bool Watching() const { return watch_ != nullptr; }
    // Anything of another program's shown over the program's windows, as the
    // stacking is now.
    bool AnyOver();
    // Sends each other program's window shown above the backdrop below it,
    // and lowers each pop-up over the front window.
    void SendBelow();
    // Other programs' windows get back what was taken from them.
    void PutBack();
    // The window manager framed one of the program's windows anew.
    void Reframed(std::uint32_t window);
    // The window manager is met (at first need) or another has taken over:
    // its windows are told from other programs'.
    void WindowManagerChanged();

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

    void WatchRoot();
    std::vector<std::uint32_t> ManagedAbove();
    std::vector<std::uint32_t> PopUpsOver();
    bool Covered();
    std::vector<std::uint32_t> Shown(const std::vector<std::uint32_t>& windows, bool any);
    bool Own(std::uint32_t window) const;
    bool GivenUp(std::uint32_t popUp) const;
    std::uint32_t WindowManagerBase() const;
    void Intruders(const std::vector<std::uint32_t>& windows);
    void Lower(const std::vector<std::uint32_t>& popUps);

    QPointer<QWidget> front_;
    std::uint32_t frontId_ = 0;
    std::uint32_t backdropId_ = 0;
    std::function<void()> lookAgain_;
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
    QTimer settled_;
};

}  // namespace platform::x11
