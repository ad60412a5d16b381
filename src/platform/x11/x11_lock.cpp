#include "platform/x11/x11_lock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/x11/ewmh.h"
#include "platform/x11/x11.h"

namespace platform {

namespace {

using x11::Connection;
using x11::Root;
using x11::TheAtoms;

// Qt selects most of these already; the visibility reports it does not. The
// windows' masks are read together, in one round trip.
void SelectEvents(xcb_connection_t* c, std::initializer_list<std::pair<xcb_window_t, std::uint32_t>> wanted)
{
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (const auto& [window, mask] : wanted)
        asked.push_back(xcb_get_window_attributes(c, window));
    auto want = wanted.begin();
    for (xcb_get_window_attributes_cookie_t cookie : asked) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, cookie, nullptr);
        if (a != nullptr) {
            const std::uint32_t mask = a->your_event_mask | want->second;
            xcb_change_window_attributes(c, want->first, XCB_CW_EVENT_MASK, &mask);
        }
        std::free(a);
        ++want;
    }
}

bool NormalFocusIn(const xcb_focus_in_event_t* e)
{
    return e->mode != XCB_NOTIFY_MODE_GRAB && e->detail != XCB_NOTIFY_DETAIL_POINTER;
}

}  // namespace

X11Lock::Ids X11Lock::IdsOf(QWidget* front, QWidget* backdrop)
{
    if (Connection() == nullptr || front == nullptr || backdrop == nullptr)
        return {};
    return {std::uint32_t(front->winId()), std::uint32_t(backdrop->winId())};
}

X11Lock::X11Lock(QWidget* front, QWidget* backdrop) : X11Lock(front, backdrop, IdsOf(front, backdrop)) {}

X11Lock::X11Lock(QWidget* front, QWidget* backdrop, Ids ids)
    : front_(front),
      backdrop_(backdrop),
      frontId_(ids.front),
      backdropId_(ids.backdrop),
      input_(front, ids.front),
      own_(ids.front, ids.backdrop, [this] { others_.WindowManagerChanged(); }),
      others_(front, ids.front, ids.backdrop, [this] { WatchStacking(); })
{
    check_.setSingleShot(true);
    check_.setInterval(0);
    connect(&check_, &QTimer::timeout, this, &X11Lock::Check);
    // A window manager that has just announced itself may not yet carry out
    // requests: they are made again once it has settled.
    newWindowManager_.setSingleShot(true);
    newWindowManager_.setInterval(300);
    connect(&newWindowManager_, &QTimer::timeout, this, [this] { Want(true); });
    xcb_connection_t* c = Connection();
    if (c == nullptr || frontId_ == 0)
        return;
    // The desktop in view, the window manager itself and the stacking list
    // are the root's properties.
    constexpr std::uint32_t kWindows = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE
                                       | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
                                       | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS;
    SelectEvents(c, {{frontId_, kWindows}, {backdropId_, kWindows}, {Root(c), XCB_EVENT_MASK_PROPERTY_CHANGE}});
    // What the window manager is, asking it for icewm's layer, the watch on
    // other programs' windows and the input extension's number wait for the
    // front window to be mapped (or first activated): their round trips then
    // come after the window's map request, not before it.
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Lock::~X11Lock()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    input_.Release();
    others_.PutBack();
}

void X11Lock::FrontActivated() { input_.Take(); }

void X11Lock::Activate(QWidget* front) { own_.Activate(front); }

// Once the front window is on the screen: what other programs show over it
// is watched from then on.
void X11Lock::WatchOthers()
{
    if (Connection() == nullptr || others_.Watching())
        return;
    input_.FindInputExtension();
    own_.KnowWindowManager();
    others_.Watch();
}

void X11Lock::RootChanged(std::uint32_t atom)
{
    const x11::Atoms& a = TheAtoms(Connection());
    if (atom == a.clientStacking) {
        WatchStacking();
    } else if (atom == a.windowManager) {
        // Another window manager has taken over: it knows nothing of what
        // the program asked of the last one (icewm's layer, keep-above).
        own_.MeetWindowManager();
        Want(true);
        newWindowManager_.start();
    } else if (atom == a.currentDesktop && frontMapped_) {
        // The view moved to another desktop (a window manager's Alt+wheel, a
        // pager): it is brought back to the program's own.
        if (own_.BackToOwnDesktop())
            Want(true);
    }
}

void X11Lock::Want(bool raise)
{
    raiseWanted_ = raiseWanted_ || raise;
    if (!check_.isActive())
        check_.start(0);
}

void X11Lock::WatchStacking()
{
    lookAbove_ = true;
    Want(false);
}

bool X11Lock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (frontId_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    input_.BeforeEvent(message);
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        // Covered front window (what covers it is looked up: by the time the
        // report is read, the cover may have gone), or a backdrop that
        // nothing covers: the front window is no longer on top of it.
        if (e->window == frontId_ && e->state != XCB_VISIBILITY_UNOBSCURED)
            WatchStacking();
        else if (e->window == backdropId_ && e->state == XCB_VISIBILITY_UNOBSCURED)
            Want(frontMapped_);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if ((e->window == frontId_ || e->window == backdropId_) && e->atom == TheAtoms(Connection()).state)
            Want(false);
        else if (e->window == Root(Connection()))
            RootChanged(e->atom);
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == frontId_) {
            frontMapped_ = true;
            WatchOthers();
            Want(false);
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == frontId_)
            Want(false);
        break;
    case XCB_REPARENT_NOTIFY: {
        // A window manager framed one of the windows (or a new one did).
        others_.Reframed(reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window);
        break;
    }
    case XCB_FOCUS_IN: {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Focus back on the front window after any grab ended (a pop-up's,
        // the window manager's) takes the keyboard again; focus on the
        // backdrop is handed back to the front window.
        if (e->event == frontId_ && e->mode != XCB_NOTIFY_MODE_GRAB)
            input_.Take();
        else if (e->event == backdropId_ && NormalFocusIn(e))
            Want(frontMapped_);
        break;
    }
    case XCB_BUTTON_PRESS:
        // A press on the backdrop raises it under many window managers.
        if (reinterpret_cast<const xcb_button_press_event_t*>(event)->event == backdropId_)
            Want(frontMapped_);
        break;
    case XCB_EXPOSE: {
        // The backdrop drawn where the front window should be is over it; an
        // exposure around it only tells that something above went away.
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (e->window == backdropId_ && front_ && backdrop_
            && QRect(e->x, e->y, e->width, e->height)
                   .translated(backdrop_->geometry().topLeft())
                   .intersects(front_->geometry()))
            WatchStacking();
        break;
    }
    default: break;
    }
    return false;
}

void X11Lock::Check()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || !front_ || !backdrop_ || !frontMapped_ || !front_->isVisible())
        return;
    // Covered by what another program shows, as the stacking has it now;
    // the last of several reports read together decides.
    if (lookAbove_) {
        lookAbove_ = false;
        if (others_.AnyOver())
            raiseWanted_ = true;
    }
    const bool wrong = raiseWanted_ || own_.Wrong();
    if (!wrong)
        return;
    const std::int64_t now = QDeadlineTimer::current().deadline();
    if (const int wait = budget_.WaitMs(now); wait > 0) {
        check_.start(wait);
        return;
    }
    budget_.Spend(now);
    Repair();
}

void X11Lock::Repair()
{
    raiseWanted_ = false;
    own_.Mend();
    others_.SendBelow();
    own_.Raise();
    xcb_flush(Connection());
}

}  // namespace platform
