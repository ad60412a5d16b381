#include "ui/x11_lock.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ui/x11.h"

namespace ui {

namespace {

using x11::Connection;
using x11::Root;
using x11::SendToRoot;

// Requests marked as coming from a pager: window managers carry those out
// without their focus-stealing rules.
constexpr std::uint32_t kFromPager = 2;
constexpr std::uint32_t kRemove = 0;
constexpr std::uint32_t kAdd = 1;

struct Atoms {
    // Asked for all at once and answered in one round trip, rather than one
    // each while the X server is busy mapping the backdrop.
    explicit Atoms(xcb_connection_t* c)
    {
        const struct {
            xcb_atom_t Atoms::*atom;
            const char* name;
            bool onlyIfExists;
        } names[] = {
            {&Atoms::state, "_NET_WM_STATE", false},
            {&Atoms::above, "_NET_WM_STATE_ABOVE", false},
            {&Atoms::below, "_NET_WM_STATE_BELOW", false},
            {&Atoms::hidden, "_NET_WM_STATE_HIDDEN", false},
            {&Atoms::shaded, "_NET_WM_STATE_SHADED", false},
            {&Atoms::sticky, "_NET_WM_STATE_STICKY", false},
            {&Atoms::fullscreen, "_NET_WM_STATE_FULLSCREEN", false},
            {&Atoms::maximisedAcross, "_NET_WM_STATE_MAXIMIZED_HORZ", false},
            {&Atoms::maximisedDown, "_NET_WM_STATE_MAXIMIZED_VERT", false},
            {&Atoms::activeWindow, "_NET_ACTIVE_WINDOW", false},
            {&Atoms::restackWindow, "_NET_RESTACK_WINDOW", false},
            {&Atoms::desktop, "_NET_WM_DESKTOP", false},
            {&Atoms::currentDesktop, "_NET_CURRENT_DESKTOP", false},
            {&Atoms::clientStacking, "_NET_CLIENT_LIST_STACKING", false},
            {&Atoms::pid, "_NET_WM_PID", false},
            {&Atoms::windowManager, "_NET_SUPPORTING_WM_CHECK", false},
            {&Atoms::name, "_NET_WM_NAME", false},
            {&Atoms::utf8, "UTF8_STRING", false},
            // Made here even when no window manager has made it yet: one that
            // keeps it (icewm) may take over later.
            {&Atoms::layer, "_WIN_LAYER", false},
        };
        std::vector<xcb_intern_atom_cookie_t> asked;
        for (const auto& n : names)
            asked.push_back(xcb_intern_atom(c, n.onlyIfExists, std::uint16_t(std::strlen(n.name)), n.name));
        for (std::size_t i = 0; i < asked.size(); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, asked[i], nullptr);
            this->*names[i].atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
    }
    // States the front window must never have, and those the backdrop must not.
    std::vector<xcb_atom_t> FrontUnwanted() const
    {
        return {below, hidden, shaded, sticky, fullscreen, maximisedAcross, maximisedDown};
    }
    std::vector<xcb_atom_t> BackdropUnwanted() const { return {below, hidden, shaded}; }

    xcb_atom_t state = XCB_ATOM_NONE, above = XCB_ATOM_NONE, below = XCB_ATOM_NONE, hidden = XCB_ATOM_NONE,
               shaded = XCB_ATOM_NONE, sticky = XCB_ATOM_NONE, fullscreen = XCB_ATOM_NONE,
               maximisedAcross = XCB_ATOM_NONE, maximisedDown = XCB_ATOM_NONE, activeWindow = XCB_ATOM_NONE,
               restackWindow = XCB_ATOM_NONE, desktop = XCB_ATOM_NONE, currentDesktop = XCB_ATOM_NONE,
               clientStacking = XCB_ATOM_NONE, pid = XCB_ATOM_NONE, windowManager = XCB_ATOM_NONE, name = XCB_ATOM_NONE,
               utf8 = XCB_ATOM_NONE;
    // The older GNOME layer hint, which icewm still keeps.
    xcb_atom_t layer = XCB_ATOM_NONE;
};

const Atoms& TheAtoms(xcb_connection_t* c)
{
    static const Atoms atoms(c);
    return atoms;
}

std::vector<xcb_atom_t> ReadState(xcb_connection_t* c, xcb_window_t window)
{
    const Atoms& a = TheAtoms(c);
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, a.state, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<xcb_atom_t> state;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        state.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return state;
}

std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t longest)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longest), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// i3 takes a full-screen window out of full-screen whenever another window
// of its workspace is made active through the window manager (its
// "unblocking" activation); the input focus set straight leaves it be.
bool ActivationEndsFullScreen(xcb_connection_t* c)
{
    const Atoms& a = TheAtoms(c);
    const std::vector<std::uint32_t> check = ReadCardinals(c, Root(c), a.windowManager, XCB_ATOM_WINDOW, 1);
    if (check.empty())
        return false;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, check[0], a.name, a.utf8, 0, 16), nullptr);
    const bool i3 =
        reply && xcb_get_property_value_length(reply) == 2 && std::memcmp(xcb_get_property_value(reply), "i3", 2) == 0;
    std::free(reply);
    return i3;
}

bool Has(const std::vector<xcb_atom_t>& state, xcb_atom_t atom)
{
    return std::find(state.begin(), state.end(), atom) != state.end();
}

bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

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

// Drops the unwanted states the window has and adds the wanted one it lacks.
void MendState(xcb_connection_t* c, xcb_window_t window, const std::vector<xcb_atom_t>& unwanted, xcb_atom_t wanted)
{
    const Atoms& a = TheAtoms(c);
    const std::vector<xcb_atom_t> state = ReadState(c, window);
    std::vector<xcb_atom_t> drop;
    for (xcb_atom_t atom : unwanted)
        if (Has(state, atom))
            drop.push_back(atom);
    for (std::size_t i = 0; i < drop.size(); i += 2)
        SendToRoot(c, window, a.state, {kRemove, drop[i], i + 1 < drop.size() ? drop[i + 1] : 0, kFromPager});
    if (!Has(state, wanted))
        SendToRoot(c, window, a.state, {kAdd, wanted, 0, kFromPager});
}

// icewm lifts a full-screen window over its taskbar only while that window
// has the focus, and the focus is on the front window; the backdrop (and the
// front window with it, as its transient) is put in the layer above the
// taskbar instead.
void AboveTaskbar(xcb_connection_t* c, xcb_window_t backdrop)
{
    constexpr std::uint32_t kLayerAboveDock = 10;
    if (const xcb_atom_t layer = TheAtoms(c).layer; layer != XCB_ATOM_NONE)
        SendToRoot(c, backdrop, layer, {kLayerAboveDock, XCB_CURRENT_TIME});
}

// Some window managers (icewm) keep a window on every desktop for as long
// as its desktop says so, whatever is asked of its STICKY state: the window
// is moved to the desktop in view.
void Unstick(xcb_connection_t* c, xcb_window_t window)
{
    const Atoms& a = TheAtoms(c);
    if (!Has(ReadState(c, window), a.sticky))
        return;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, Root(c), a.currentDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply && xcb_get_property_value_length(reply) == 4)
        SendToRoot(c, window, a.desktop,
                   {*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)), kFromPager});
    std::free(reply);
}

bool NormalFocusIn(const xcb_focus_in_event_t* e)
{
    return e->mode != XCB_NOTIFY_MODE_GRAB && e->detail != XCB_NOTIFY_DETAIL_POINTER;
}

}  // namespace

// ---------------------------------------------------------------- InputHold

bool InputHold::Take(std::uint32_t window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window == 0)
        return false;
    const xcb_grab_keyboard_cookie_t keyboard =
        xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // A window manager's button bindings are passive grabs, which the server
    // sets off only while no client actively holds the pointer.
    const std::uint16_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    const xcb_grab_pointer_cookie_t pointer = xcb_grab_pointer(
        c, 1, window, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(c, keyboard, nullptr);
    held_ = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(k);
    xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(c, pointer, nullptr);
    pointer_ = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(p);
    return held_;
}

void InputHold::Release()
{
    if (!held_ && !pointer_)
        return;
    held_ = pointer_ = false;
    if (xcb_connection_t* c = Connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

// ---------------------------------------------------------------- X11Lock

X11Lock::X11Lock(QWidget* front, QWidget* backdrop) : front_(front), backdrop_(backdrop)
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
    if (c == nullptr || front == nullptr || backdrop == nullptr)
        return;
    frontId_ = std::uint32_t(front->winId());
    backdropId_ = std::uint32_t(backdrop->winId());
    // The desktop in view and the window manager itself are the root's properties.
    constexpr std::uint32_t kWindows = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE
                                       | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
                                       | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS;
    SelectEvents(c, {{frontId_, kWindows}, {backdropId_, kWindows}, {Root(c), XCB_EVENT_MASK_PROPERTY_CHANGE}});
    // What the window manager is, and asking it for icewm's layer, wait for
    // the front window's first activation: their three round trips then
    // come after the window's map request, not before it.
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Lock::~X11Lock()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    input_.Release();
}

void X11Lock::FrontActivated() { TakeInput(); }

void X11Lock::MeetWindowManager()
{
    xcb_connection_t* c = Connection();
    focusStraight_ = c != nullptr && ActivationEndsFullScreen(c);
    if (c != nullptr)
        AboveTaskbar(c, backdropId_);
}

bool X11Lock::FocusStraight()
{
    if (!focusStraight_)
        MeetWindowManager();
    return *focusStraight_;
}

void X11Lock::Activate(QWidget* front)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || !FocusStraight() || !front->isVisible()) {
        front->activateWindow();
        return;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, frontId_, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void X11Lock::TakeInput()
{
    // A pop-up of the program's own (a combo box's list) holds the keyboard
    // and the pointer while it is open; Qt lets them go when the pop-up
    // closes, and the front window's focus coming back then takes them again.
    if (QApplication::activePopupWidget() == nullptr && front_ && front_->isVisible())
        input_.Take(frontId_);
}

void X11Lock::RootChanged(std::uint32_t atom)
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    if (atom == a.windowManager) {
        // Another window manager has taken over: it knows nothing of what
        // the program asked of the last one (icewm's layer, keep-above).
        MeetWindowManager();
        Want(true);
        newWindowManager_.start();
    } else if (atom == a.currentDesktop && frontMapped_) {
        // The view moved to another desktop (a window manager's Alt+wheel, a
        // pager): it is brought back to the program's own.
        const std::vector<std::uint32_t> current = ReadCardinals(c, Root(c), a.currentDesktop, XCB_ATOM_CARDINAL, 1);
        const std::vector<std::uint32_t> own = ReadCardinals(c, frontId_, a.desktop, XCB_ATOM_CARDINAL, 1);
        constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
        if (!current.empty() && !own.empty() && own[0] != kEveryDesktop && own[0] != current[0]) {
            SendToRoot(c, Root(c), a.currentDesktop, {own[0], XCB_CURRENT_TIME});
            Want(true);
        }
    }
}

void X11Lock::Want(bool raise)
{
    raiseWanted_ = raiseWanted_ || raise;
    if (!check_.isActive())
        check_.start(0);
}

bool X11Lock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (frontId_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        // Covered front window, or a backdrop that nothing covers: the front
        // window is no longer on top of it. The program's own pop-ups may
        // cover part of it.
        if (e->window == frontId_ && e->state != XCB_VISIBILITY_UNOBSCURED)
            Want(e->state == XCB_VISIBILITY_FULLY_OBSCURED || QApplication::activePopupWidget() == nullptr);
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
            Want(false);
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == frontId_)
            Want(false);
        break;
    case XCB_FOCUS_IN: {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Focus back on the front window after any grab ended (a pop-up's,
        // the window manager's) takes the keyboard again; focus on the
        // backdrop is handed back to the front window.
        if (e->event == frontId_ && e->mode != XCB_NOTIFY_MODE_GRAB)
            TakeInput();
        else if (e->event == backdropId_ && NormalFocusIn(e))
            Want(frontMapped_);
        break;
    }
    case XCB_BUTTON_PRESS:
        // A press on the backdrop raises it under many window managers.
        if (reinterpret_cast<const xcb_button_press_event_t*>(event)->event == backdropId_)
            Want(frontMapped_);
        break;
    case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(event)->window == backdropId_)
            Want(frontMapped_);
        break;
    default: break;
    }
    return false;
}

bool X11Lock::StateWrong(std::uint32_t window, bool front)
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    const std::vector<xcb_atom_t> state = ReadState(c, window);
    for (xcb_atom_t atom : front ? a.FrontUnwanted() : a.BackdropUnwanted())
        if (Has(state, atom))
            return true;
    // Keep-above and full-screen are missed only once the window manager has
    // shown it keeps them, so that one that never writes them back is not
    // asked again and again; i3 keeps full-screen once it is no longer asked
    // to activate the front window.
    bool& seen = front ? sawAbove_ : sawFullscreen_;
    const bool has = Has(state, front ? a.above : a.fullscreen);
    seen = seen || has || (!front && FocusStraight());
    return seen && !has;
}

void X11Lock::Check()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || !front_ || !backdrop_ || !frontMapped_ || !front_->isVisible())
        return;
    const bool wrong =
        raiseWanted_ || StateWrong(frontId_, true) || StateWrong(backdropId_, false) || !Viewable(c, frontId_);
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
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    raiseWanted_ = false;
    Unstick(c, frontId_);
    MendState(c, frontId_, a.FrontUnwanted(), a.above);
    MendState(c, backdropId_, a.BackdropUnwanted(), a.fullscreen);
    AboveTaskbar(c, backdropId_);
    // An iconified or shaded window is mapped again by asking for it.
    if (!Viewable(c, frontId_))
        xcb_map_window(c, frontId_);
    Intruders();
    SendToRoot(c, frontId_, a.restackWindow, {kFromPager, XCB_NONE, XCB_STACK_MODE_ABOVE});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, frontId_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (FocusStraight())
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, frontId_, XCB_CURRENT_TIME);
    else
        SendToRoot(c, frontId_, a.activeWindow, {kFromPager, XCB_CURRENT_TIME, 0});
    xcb_flush(c);
}

// Some window managers (mutter, kwin, xfwm4) keep a later window, one that
// asks to stay above or merely took the focus, over the front window however
// it is raised: every other program's window above it is sent to the bottom
// layer, under the backdrop.
void X11Lock::Intruders()
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    const std::vector<std::uint32_t> stacking = ReadCardinals(c, Root(c), a.clientStacking, XCB_ATOM_WINDOW, 4096);
    const auto front = std::find(stacking.begin(), stacking.end(), frontId_);
    if (front == stacking.end())
        return;
    const auto ownPid = std::uint32_t(QCoreApplication::applicationPid());
    for (auto window = front + 1; window != stacking.end(); ++window) {
        const std::vector<std::uint32_t> pid = ReadCardinals(c, *window, a.pid, XCB_ATOM_CARDINAL, 1);
        if (!pid.empty() && pid[0] == ownPid)
            continue;
        SendToRoot(c, *window, a.state, {kRemove, a.above, 0, kFromPager});
        SendToRoot(c, *window, a.state, {kAdd, a.below, 0, kFromPager});
    }
}

}  // namespace ui
