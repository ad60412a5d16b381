/*
 * Picks the keyboard lock for the platform in use, X11Lock under xcb and otherwise a lock that
 * does nothing and reports no repairs, and paces repairs. RepairBudget lets kBurst repairs through
 * per window and then reports a wait; a burst used up straight after another lengthens the next
 * window.
 */
#include "ui/lock.h"

#include <QGuiApplication>

#include <algorithm>

#include "ui/x11_lock.h"

namespace ui {

namespace {

class NoLock : public Lock {
public:
    void FrontActivated() override {}
    int Repairs() const override { return 0; }
};

}  // namespace

std::unique_ptr<Lock> MakeLock(QWidget* front, QWidget* backdrop)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11Lock>(front, backdrop);
    return std::make_unique<NoLock>();
}

// Doubles per exhausted level: at exhausted_ 2 the window is four times kWindowMs, though never
// longer than kLongestWindowMs.
int RepairBudget::WindowMs() const { return std::min(kLongestWindowMs, kWindowMs << exhausted_); }

int RepairBudget::WaitMs(std::int64_t nowMs) const
{
    const std::int64_t end = windowStart_ + WindowMs();
    // Zero while the burst has room or the window has ended; else the milliseconds left in it.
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

}  // namespace ui
