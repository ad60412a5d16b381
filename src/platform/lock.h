#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

namespace platform {

// What keeps a child inside while the program runs: the keyboard (and where
// it can be, the pointer) held while the front window is active, and the
// front window kept above its full-screen backdrop whatever the window
// manager does. Each window system has its own
// way to it, or none.
class Lock {
public:
    virtual ~Lock() = default;
    // The front window has become the active window.
    virtual void FrontActivated() = 0;
    // Makes the front window the active window, as the window system has it.
    virtual void Activate(QWidget* front) { front->activateWindow(); }
    // Repairs made so far.
    virtual int Repairs() const = 0;
};

// The lock for the platform the application runs on, chosen by its name: X11
// and Wayland have one each; in the login screen's own session, and elsewhere
// (offscreen, for one), the lock does nothing. On X11 both windows must exist (winId) and the front one not yet
// be mapped; on Wayland the front one is drawn inside the backdrop.
std::unique_ptr<Lock> MakeLock(QWidget* front, QWidget* backdrop);

// Repairs are allowed in short bursts; beyond that each further one waits
// longer, so a window manager that undoes every repair at once cannot keep
// the program busy.
class RepairBudget {
public:
    static constexpr int kBurst = 16;
    static constexpr int kWindowMs = 1000;
    static constexpr int kLongestWindowMs = 4000;

    // 0 when a repair may run now, otherwise how long to wait for the next.
    int WaitMs(std::int64_t nowMs) const;
    void Spend(std::int64_t nowMs);
    int Spent() const { return total_; }

private:
    int WindowMs() const;

    std::int64_t windowStart_ = -kLongestWindowMs;
    int inWindow_ = 0;
    int exhausted_ = 0;  // windows in a row that ran out
    int total_ = 0;
};

}  // namespace platform
