#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QScreen;
class QWidget;
class QWindow;

namespace platform {

namespace wayland {
class KeepComposited;
}

// Keeps a full-screen window of the program whole on its output, on Wayland,
// whatever the compositor and the outputs do while it runs:
// - the compositor always composites it (wayland::KeepComposited), so that
//   an output without the pointer never goes on showing sway's grey;
// - each configure it acknowledges that changes nothing it draws is applied
//   at once (Qt 6.4 applies one only with its next drawing, and sway waits
//   200 ms for it);
// - when its output is unplugged, it is made anew, full-screen on the
//   output Qt moved it to: weston moves it there as a plain window beside
//   its own panel;
// - when its output's scale changes, the window is made anew at the new
//   scale: Qt 6.4 takes a window's buffer scale from its output only when it
//   is made or moves to another output, and would otherwise draw at the old
//   scale and let the compositor magnify it.
// The window is made anew by `renew`, its own way to be hidden, let go of
// its native window and shown again as it was. Elsewhere than on Wayland it
// does nothing.
void FollowOutputs(QWidget* fullScreenWindow, std::function<void()> renew);

// One per program, made by the first window that follows its outputs.
class OutputFollower : public QObject {
public:
    static OutputFollower& Instance();
    ~OutputFollower() override;

    void Follow(QWidget* window, std::function<void()> renew);
    // Windows made anew so far (a changed scale, an output gone).
    int Renewals() const { return renewals_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Followed {
        QPointer<QWidget> window;
        std::function<void()> renew;
    };

    OutputFollower();
    void Watch(QScreen* screen);
    void CheckSoon(const Followed& followed);
    void Composite(QWindow* window);
    void RenewIfScaleChanged(const Followed& followed);
    void Renew(Followed followed);

    std::map<QWindow*, Followed> windows_;
    std::map<QWindow*, std::unique_ptr<wayland::KeepComposited>> composited_;
    std::set<QScreen*> watched_;
    std::set<QWindow*> resized_;  // since the last expose
    int renewals_ = 0;
};

}  // namespace platform
