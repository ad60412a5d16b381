#include "platform/lock.h"

#include <QGuiApplication>

#include <algorithm>

#include "platform/lock_notice.h"
#include "platform/platform.h"
#include "platform/session.h"
#include "platform/wayland/wayland_lock.h"
#include "platform/x11/x11_lock.h"

namespace platform {

namespace {

class NoLock : public Lock {
public:
    void FrontActivated() override {}
    int Repairs() const override { return 0; }
};

// The login screen's session: cage shows the program alone, binds no key and
// lets no key switch to a text console, so there is nothing to hold and
// nothing to tell the parent. Its one window has the keyboard from the start;
// asking for the activation would only earn a warning (cage offers no way to).
class SessionLock : public Lock {
public:
    void FrontActivated() override {}
    void Activate(QWidget*) override {}
    int Repairs() const override { return 0; }
};

}  // namespace

std::unique_ptr<Lock> MakeLock(QWidget* front, QWidget* backdrop)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland") && InKioskSession())
        return std::make_unique<SessionLock>();
    if (platform == QLatin1String("wayland"))
        return std::make_unique<WaylandLock>(front, backdrop);
    if (platform != QLatin1String("xcb"))
        return std::make_unique<NoLock>();
    auto lock = std::make_unique<X11Lock>(front, backdrop);
    // Through XWayland the window stays above, yet the compositor's keys are
    // its own: the parent has to know.
    if (CompositorCannotHoldKeys())
        (new LockNotice(backdrop, front))->Show(LockNotice::Why::NoWayOnThisDesktop);
    return lock;
}

int RepairBudget::WindowMs() const { return std::min(kLongestWindowMs, kWindowMs << exhausted_); }

int RepairBudget::WaitMs(std::int64_t nowMs) const
{
    const std::int64_t end = windowStart_ + WindowMs();
    return inWindow_ < kBurst || nowMs >= end ? 0 : int(end - nowMs);
}

void RepairBudget::Spend(std::int64_t nowMs)
{
    const std::int64_t end = windowStart_ + WindowMs();
    if (nowMs >= end) {
        // A burst that ran out, followed straight by another, makes the next
        // window longer; a quiet spell starts afresh.
        exhausted_ = inWindow_ >= kBurst && nowMs < end + kWindowMs ? std::min(exhausted_ + 1, 2) : 0;
        windowStart_ = nowMs;
        inWindow_ = 0;
    }
    ++inWindow_;
    ++total_;
}

}  // namespace platform
