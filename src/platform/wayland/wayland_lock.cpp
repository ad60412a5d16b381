#include "platform/wayland/wayland_lock.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include "platform/lock_notice.h"

namespace platform {

WaylandLock::WaylandLock(QWidget* front, QWidget* backdrop) : front_(front), backdrop_(backdrop)
{
    notice_ = new LockNotice(backdrop, front);
    tellParent_.setSingleShot(true);
    tellParent_.setInterval(kTellParentAfterMs);
    connect(&tellParent_, &QTimer::timeout, this, [this] {
        if (!Held() && notice_)
            notice_->Show(manager_.Offered() ? LockNotice::Why::Refused : LockNotice::Why::NoWayOnThisDesktop);
    });
    // Every surface of the program, the backdrops on other screens and the
    // open list of a combo box among them, is seen as it is shown.
    qGuiApp->installEventFilter(this);
    backdrop->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window)
            AskSoon(window);
    });
    tellParent_.start();
}

WaylandLock::~WaylandLock()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
    surfaces_.clear();
    delete notice_.data();
}

bool WaylandLock::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == backdrop_ && type == QEvent::WindowStateChange)
        KeepFullScreen();
    // The main window raised inside the backdrop must not hide the notice
    // where a small screen makes them overlap.
    if (watched == front_ && type == QEvent::ZOrderChange && notice_ && notice_->isVisible())
        notice_->raise();
    if (type == QEvent::Expose || type == QEvent::Hide || type == QEvent::PlatformSurface) {
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            if (type == QEvent::Expose && window->isExposed()) {
                // Shown full-screen from its first configure (weston's), the
                // backdrop never changes state: its showing is the answer.
                if (backdrop_ && window == backdrop_->windowHandle() && backdrop_->isFullScreen())
                    wasFullScreen_ = true;
                AskSoon(window);
            } else if (type != QEvent::Expose)
                surfaces_.erase(window);  // its surface goes; a new one is asked for when shown again
        }
    }
    return QObject::eventFilter(watched, event);
}

// After the event in hand, when Qt has made the window's surface.
void WaylandLock::AskSoon(QWindow* window)
{
    QPointer<QWindow> alive(window);
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive || !alive->isVisible())
            return;
        // Asked already and not refused: the answer is on its way or holds.
        const auto it = surfaces_.find(alive);
        const bool current = it != surfaces_.end() && it->second.inhibitor
                             && it->second.inhibitor->Surface() == wayland::ShortcutsInhibitor::SurfaceOf(alive);
        if (!current || it->second.answer == Answer::Inactive)
            Ask(alive);
    });
}

void WaylandLock::Ask(QWindow* window)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (const int wait = budget_.WaitMs(now); wait > 0) {
        QPointer<QWindow> alive(window);
        QTimer::singleShot(wait, this, [this, alive] {
            if (alive)
                AskSoon(alive);
        });
        return;
    }
    budget_.Spend(now);
    Surface& surface = surfaces_[window];
    // One inhibitor per surface and seat: the old one goes first.
    surface.inhibitor.reset();
    surface.answer = Answer::None;
    surface.inhibitor = std::make_unique<wayland::ShortcutsInhibitor>(
        manager_, window, [this, window](bool active) { Changed(window, active); });
    HeldOrNot();
}

void WaylandLock::Changed(QWindow* window, bool active)
{
    auto it = surfaces_.find(window);
    if (it == surfaces_.end())
        return;
    const bool held = it->second.answer == Answer::Active;
    it->second.answer = active ? Answer::Active : Answer::Inactive;
    if (held && !active) {
        // The compositor let go of a hold it had granted (a key it keeps for
        // itself): asked again at once, so no lasting gap opens. A request
        // never granted is asked again only when the surface next has the
        // keyboard, not in a loop.
        QPointer<QWindow> alive(window);
        QTimer::singleShot(0, this, [this, alive] {
            if (alive && alive->isVisible())
                Ask(alive);
        });
    }
    HeldOrNot();
}

// The keyboard counts as held when the surface that has it (or, before any
// has, the backdrop's) is inhibited.
bool WaylandLock::Held() const
{
    QWindow* keyed = QGuiApplication::focusWindow();
    if (keyed == nullptr && backdrop_)
        keyed = backdrop_->windowHandle();
    const auto it = surfaces_.find(keyed);
    return it != surfaces_.end() && it->second.answer == Answer::Active;
}

void WaylandLock::HeldOrNot()
{
    if (Held()) {
        tellParent_.stop();
        if (notice_)
            notice_->hide();
    } else if (!tellParent_.isActive() && !(notice_ && notice_->isVisible())) {
        tellParent_.start();
    }
}

// Where the compositor's keys are not held (refused, or the moment after
// mutter's Super+Escape), its full-screen toggle would shrink the one surface
// to a window beside others: it is made full-screen again.
void WaylandLock::KeepFullScreen()
{
    if (!backdrop_ || !backdrop_->isVisible())
        return;
    if (backdrop_->isFullScreen()) {
        wasFullScreen_ = true;
        return;
    }
    // The compositor's first answer, before the surface is mapped, may come
    // without the full-screen state (sway's does), the full-screen one as soon
    // as the surface is shown: asked again at once, the whole screen was drawn
    // once more in between, into a screen-sized buffer of its own (8 MB at
    // 1920x1080) that was kept for the rest of the run.
    constexpr int kFirstAnswerMs = 500;
    QTimer::singleShot(wasFullScreen_ ? 0 : kFirstAnswerMs, this, [this] {
        if (!backdrop_ || !backdrop_->isVisible() || backdrop_->isFullScreen())
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (const int wait = budget_.WaitMs(now); wait > 0) {
            QTimer::singleShot(wait, this, [this] { KeepFullScreen(); });
            return;
        }
        budget_.Spend(now);
        backdrop_->showFullScreen();
    });
}

void WaylandLock::FrontActivated()
{
    if (backdrop_ && backdrop_->windowHandle())
        AskSoon(backdrop_->windowHandle());
}

void WaylandLock::Activate(QWidget* front) { front->window()->activateWindow(); }

}  // namespace platform
