#include "platform/x11/x11_lock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFocusEvent>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/x11/x11.h"

namespace platform {

namespace {

using x11::Connection;
using x11::Root;
using x11::SendToRoot;

// Requests marked as coming from a pager: window managers carry those out
// without their focus-stealing rules.
constexpr std::uint32_t kFromPager = 2;
constexpr std::uint32_t kRemove = 0;
constexpr std::uint32_t kAdd = 1;
// How long a window manager is given to carry out a request to send another
// program's window below.
constexpr int kSettleMs = 250;
// How many times one window is sent below before it is left where it is.
constexpr int kMostTimesBelow = 4;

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
void SelectEvents(xcb_connection_t* c, std::initializer_list<xcb_window_t> windows, std::uint32_t wanted)
{
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (xcb_window_t window : windows)
        asked.push_back(xcb_get_window_attributes(c, window));
    auto window = windows.begin();
    for (xcb_get_window_attributes_cookie_t cookie : asked) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, cookie, nullptr);
        if (a != nullptr) {
            const std::uint32_t mask = a->your_event_mask | wanted;
            xcb_change_window_attributes(c, *window, XCB_CW_EVENT_MASK, &mask);
        }
        std::free(a);
        ++window;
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

// The root's children from the bottom up.
std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<xcb_window_t> children;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        children.assign(ids, ids + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return children;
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
    settled_.setSingleShot(true);
    connect(&settled_, &QTimer::timeout, this, &X11Lock::WatchStacking);
    newWindowManager_.setSingleShot(true);
    newWindowManager_.setInterval(300);
    connect(&newWindowManager_, &QTimer::timeout, this, [this] { Want(true); });
    xcb_connection_t* c = Connection();
    if (c == nullptr || front == nullptr || backdrop == nullptr)
        return;
    frontId_ = std::uint32_t(front->winId());
    backdropId_ = std::uint32_t(backdrop->winId());
    root_ = Root(c);
    ownBase_ = xcb_get_setup(c)->resource_id_base;
    ownMask_ = xcb_get_setup(c)->resource_id_mask;
    SelectEvents(c, {frontId_, backdropId_},
                 XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                     | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS);
    // The desktop in view, the window manager itself and the stacking list
    // are the root's properties.
    SelectEvents(c, {root_}, XCB_EVENT_MASK_PROPERTY_CHANGE);
    WatchRoot();
    focusStraight_ = ActivationEndsFullScreen(c);
    wmBase_ = WindowManagerBase();
    if (xcb_query_extension_reply_t* input = xcb_query_extension_reply(
            c, xcb_query_extension(c, std::uint16_t(std::strlen("XInputExtension")), "XInputExtension"), nullptr)) {
        inputExtension_ = input->present ? input->major_opcode : 0;
        std::free(input);
    }
    AboveTaskbar(c, backdropId_);
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
}

X11Lock::~X11Lock()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }
    ReleaseServer();
    input_.Release();
    PutBack();
    if (watch_ != nullptr)
        xcb_disconnect(watch_);
}

bool X11Lock::eventFilter(QObject* watched, QEvent* event)
{
    // Qt lets the keyboard and the pointer go when its last pop-up (a
    // drop-down list, a menu) closes, and tells the window's focus widget
    // before that request has left for the server: taken again here, they
    // are asked for in the same write, and with the server held since the
    // key or click that closed the pop-up (HoldServer) no other client's
    // request (a grab, a window manager's key binding) comes between.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) {
        TakeInput();
        ReleaseServer();
    }
    return QObject::eventFilter(watched, event);
}

// Whether an X event is a key or a button, which may close an open pop-up.
bool X11Lock::KeyOrButton(const void* message) const
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: return true;
    case XCB_GE_GENERIC: {
        // XInput 2, through which Qt takes the pointer: its key and button
        // presses and releases (2 to 5) and touches (18 to 20).
        const auto* e = static_cast<const xcb_ge_generic_event_t*>(message);
        return inputExtension_ != 0 && e->extension == inputExtension_
               && ((e->event_type >= 2 && e->event_type <= 5) || (e->event_type >= 18 && e->event_type <= 20));
    }
    default: return false;
    }
}

// The X server serves only this program from a key or click that reaches
// an open pop-up until Qt has handled it: if the pop-up closes, Qt lets the
// keyboard go and the lock takes it again before any other client is heard,
// however the server shares its time. A few milliseconds, no more than
// one pass of the event loop.
void X11Lock::HoldServer()
{
    xcb_connection_t* c = Connection();
    if (serverHeld_ || c == nullptr)
        return;
    serverHeld_ = true;
    xcb_grab_server(c);
    QMetaObject::invokeMethod(this, &X11Lock::ReleaseServer, Qt::QueuedConnection);
}

void X11Lock::ReleaseServer()
{
    xcb_connection_t* c = Connection();
    if (!serverHeld_ || c == nullptr)
        return;
    serverHeld_ = false;
    xcb_ungrab_server(c);
    xcb_flush(c);
}

void X11Lock::FrontActivated() { TakeInput(); }

void X11Lock::Activate(QWidget* front)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || !focusStraight_ || !front->isVisible()) {
        front->activateWindow();
        return;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, frontId_, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void X11Lock::TakeInput()
{
    // Also while a pop-up of the program's own is open: one that could not
    // take the keyboard because another client held it takes nothing when
    // that client lets go. Keys held on the front window still reach the
    // pop-up, and clicks outside it still close it.
    if (front_ && front_->isVisible())
        input_.Take(frontId_);
}

void X11Lock::RootChanged(std::uint32_t atom)
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    if (atom == a.clientStacking) {
        WatchStacking();
    } else if (atom == a.windowManager) {
        // Another window manager has taken over: it knows nothing of what
        // the program asked of the last one (icewm's layer, keep-above).
        focusStraight_ = ActivationEndsFullScreen(c);
        wmBase_ = WindowManagerBase();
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

void X11Lock::WatchStacking()
{
    lookAbove_ = true;
    Want(false);
}

// Under a compositing window manager nothing covers a window as the X
// server sees it, so no visibility report comes when another window goes
// over the front one: the root's children coming up, moving and being
// restacked tell it instead, other programs' pop-ups (which no window
// manager stacks) included. They are heard on a connection of the lock's
// own: on the toolkit's, every request sent to the window manager would
// come back to the toolkit as a message to its windows, and every child
// moved would make it read the screens anew.
void X11Lock::WatchRoot()
{
    watch_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(watch_)) {
        xcb_disconnect(watch_);
        watch_ = nullptr;
        return;
    }
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch_);
    watchNotifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch_), QSocketNotifier::Read);
    connect(watchNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        bool moved = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(watch_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            // Something of another program's came up, moved or was restacked.
            if (type == XCB_MAP_NOTIFY)
                moved = moved || !Own(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
            else if (type == XCB_CONFIGURE_NOTIFY)
                moved = moved || !Own(reinterpret_cast<xcb_configure_notify_event_t*>(event)->window);
            else if (type == XCB_CIRCULATE_NOTIFY)
                moved = moved || !Own(reinterpret_cast<xcb_circulate_notify_event_t*>(event)->window);
            std::free(event);
        }
        if (xcb_connection_has_error(watch_))
            watchNotifier_->setEnabled(false);
        if (moved)
            WatchStacking();
    });
}

// The resource-id base of the window manager's connection, told by the
// window it announces itself with; 0 while there is none.
std::uint32_t X11Lock::WindowManagerBase() const
{
    xcb_connection_t* c = Connection();
    const std::vector<std::uint32_t> check = ReadCardinals(c, root_, TheAtoms(c).windowManager, XCB_ATOM_WINDOW, 1);
    return check.empty() ? 0 : check[0] & ~ownMask_;
}

// A pop-up of another program's lowered so many times, and back each time,
// that it is left where it is.
bool X11Lock::GivenUp(std::uint32_t popUp) const
{
    const auto times = lowered_.find(popUp);
    return times != lowered_.end() && times->second >= kMostTimesBelow;
}

bool X11Lock::Own(std::uint32_t window) const { return (window & ~ownMask_) == ownBase_; }

bool X11Lock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (frontId_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    if (QApplication::activePopupWidget() != nullptr && KeyOrButton(message))
        HoldServer();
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
            Want(false);
        }
        break;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == frontId_)
            Want(false);
        break;
    case XCB_REPARENT_NOTIFY: {
        // A window manager framed one of the windows (or a new one did).
        const xcb_window_t window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
        if (window == frontId_)
            frontTop_ = 0;
        else if (window == backdropId_)
            backdropTop_ = 0;
        break;
    }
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
    seen = seen || has || (!front && focusStraight_);
    return seen && !has;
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
        if (Covered() || !ManagedAbove().empty() || !PopUpsOver().empty())
            raiseWanted_ = true;
    }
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
    Intruders(ManagedAbove());
    if (const std::vector<std::uint32_t> popUps = PopUpsOver(); !popUps.empty())
        Lower(popUps);
    SendToRoot(c, frontId_, a.restackWindow, {kFromPager, XCB_NONE, XCB_STACK_MODE_ABOVE});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, frontId_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (focusStraight_)
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, frontId_, XCB_CURRENT_TIME);
    else
        SendToRoot(c, frontId_, a.activeWindow, {kFromPager, XCB_CURRENT_TIME, 0});
    xcb_flush(c);
}

// Another program's pop-ups are stacked by that program alone: each one
// over the front window goes to the bottom.
void X11Lock::Lower(const std::vector<std::uint32_t>& popUps)
{
    xcb_connection_t* c = Connection();
    const std::uint32_t bottom = XCB_STACK_MODE_BELOW;
    for (std::uint32_t popUp : popUps) {
        xcb_configure_window(c, popUp, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
        ++lowered_[popUp];
    }
    // A compositing window manager (xfwm4) may show a window restacked
    // without moving as it was until what lay under it is drawn again.
    xcb_clear_area(c, 0, backdropId_, 0, 0, 0, 0);
    front_->update();
}

// The root's child that holds the window: the window manager's frame, or
// the window itself.
std::uint32_t X11Lock::TopLevel(std::uint32_t window)
{
    xcb_connection_t* c = Connection();
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
        std::free(tree);
        if (parent == XCB_NONE)
            return 0;
        if (parent == root_)
            return window;
        window = parent;
    }
    return 0;
}

// Other programs' windows that the window manager stacks above the backdrop
// and shows there: over the card, or around it where the backdrop should be
// black. One the window manager keeps there although it was sent below
// (a dock, a tiling layout) is left alone rather than fought over.
std::vector<std::uint32_t> X11Lock::ManagedAbove()
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    const std::vector<std::uint32_t> stacking = ReadCardinals(c, root_, a.clientStacking, XCB_ATOM_WINDOW, 4096);
    auto floor = std::find(stacking.begin(), stacking.end(), backdropId_);
    if (floor == stacking.end())
        floor = std::find(stacking.begin(), stacking.end(), frontId_);
    if (floor == stacking.end())
        return {};
    std::vector<std::uint32_t> above;
    for (auto window = floor + 1; window != stacking.end(); ++window)
        if (!Own(*window))
            above.push_back(*window);
    if (above.empty())
        return above;
    // The window manager's list may lag behind, or list windows it does not
    // show: the X server's own stacking of their frames has the last word.
    if (backdropTop_ == 0)
        backdropTop_ = TopLevel(backdropId_);
    const std::vector<xcb_window_t> children = Children(c, root_);
    const auto backdropAt = std::find(children.begin(), children.end(), backdropTop_);
    std::vector<std::uint32_t> shown;
    for (std::uint32_t window : above) {
        const std::uint32_t top = TopLevel(window);
        if (backdropAt == children.end() || std::find(backdropAt, children.end(), top) == children.end()
            || !Viewable(c, top))
            continue;
        const auto before = sentBelow_.find(window);
        if (before != sentBelow_.end()) {
            // Sent below that many times and still there: a window manager
            // that keeps no such state (i3) or a program that fights back.
            if (before->second.times >= kMostTimesBelow)
                continue;
            if (QDeadlineTimer::current().deadline() - before->second.sentAt < kSettleMs) {
                if (!settled_.isActive())
                    settled_.start(kSettleMs);
                continue;
            }
            if (Has(ReadState(c, window), a.below))
                continue;
        }
        shown.push_back(window);
    }
    return shown;
}

// Whether anything but the program's own windows lies over the front
// window as the X server stacks the root's children: the backdrop raised
// over it, another window, a window manager's panel or menu.
bool X11Lock::Covered()
{
    xcb_connection_t* c = Connection();
    if (frontTop_ == 0)
        frontTop_ = TopLevel(frontId_);
    const std::vector<xcb_window_t> children = Children(c, root_);
    auto child = std::find(children.begin(), children.end(), frontTop_);
    if (child == children.end())
        return false;
    // A pop-up given up on (see PopUpsOver) comes back over the front window
    // however it is raised: it is no reason to raise it again.
    std::vector<xcb_window_t> above;
    for (++child; child != children.end(); ++child)
        if (!Own(*child) && (*child & ~ownMask_) != 0 && !GivenUp(*child))
            above.push_back(*child);
    return !Shown(above, true).empty();
}

// Other programs' pop-ups (override-redirect windows: notifications, their
// menus and tooltips) shown over the front window. The program's own are
// made by its own connection and never count.
std::vector<std::uint32_t> X11Lock::PopUpsOver()
{
    xcb_connection_t* c = Connection();
    if (backdropTop_ == 0)
        backdropTop_ = TopLevel(backdropId_);
    const std::vector<xcb_window_t> children = Children(c, root_);
    auto child = std::find(children.begin(), children.end(), backdropTop_);
    if (child == children.end())
        return {};
    if (frontTop_ == 0)
        frontTop_ = TopLevel(frontId_);
    // Some window managers (fluxbox, icewm) make their frames
    // override-redirect too: none of the window manager's own windows is
    // lowered (its frames hold windows it stacks itself, and its menus and
    // panels are raised over by the front window instead).
    // One lowered that many times and back each time is left where it is:
    // metacity puts every override-redirect window back above its own stack
    // as soon as it is lowered.
    std::vector<xcb_window_t> candidates;
    for (++child; child != children.end(); ++child)
        if (!Own(*child) && (*child & ~ownMask_) != 0 && (*child & ~ownMask_) != wmBase_ && *child != frontTop_
            && !GivenUp(*child))
            candidates.push_back(*child);
    return Shown(candidates, false);
}

// Those of the windows that are shown over the front window; with any,
// whether a window manager stacks them or not, else only pop-ups.
std::vector<std::uint32_t> X11Lock::Shown(const std::vector<std::uint32_t>& windows, bool any)
{
    xcb_connection_t* c = Connection();
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (xcb_window_t window : windows) {
        attributes.push_back(xcb_get_window_attributes(c, window));
        geometries.push_back(xcb_get_geometry(c, window));
    }
    const QRect front = front_ ? front_->geometry() : QRect();
    std::vector<std::uint32_t> shown;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        xcb_get_window_attributes_reply_t* w = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometries[i], nullptr);
        if (w && g && (any || w->override_redirect) && w->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
            && w->map_state == XCB_MAP_STATE_VIEWABLE
            && front.intersects(QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)))
            shown.push_back(windows[i]);
        std::free(w);
        std::free(g);
    }
    return shown;
}

// Some window managers (mutter, kwin, xfwm4) keep a later window, one that
// asks to stay above or merely took the focus, over the front window however
// it is raised: each is sent to the bottom layer, under the backdrop, and
// what it had is noted so that it gets it back when the program ends.
void X11Lock::Intruders(const std::vector<std::uint32_t>& windows)
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    for (std::uint32_t window : windows) {
        if (!sentBelow_.count(window)) {
            const std::vector<xcb_atom_t> state = ReadState(c, window);
            sentBelow_[window] = Before{Has(state, a.above), Has(state, a.below)};
        }
        sentBelow_[window].sentAt = QDeadlineTimer::current().deadline();
        ++sentBelow_[window].times;
        SendToRoot(c, window, a.state, {kRemove, a.above, 0, kFromPager});
        SendToRoot(c, window, a.state, {kAdd, a.below, 0, kFromPager});
    }
}

// Other programs' windows get back what the lock took from them. Windows
// that have gone since are ignored by the window manager.
void X11Lock::PutBack()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || sentBelow_.empty())
        return;
    const Atoms& a = TheAtoms(c);
    for (const auto& [window, before] : sentBelow_) {
        if (!before.below)
            SendToRoot(c, window, a.state, {kRemove, a.below, 0, kFromPager});
        if (before.above)
            SendToRoot(c, window, a.state, {kAdd, a.above, 0, kFromPager});
    }
    sentBelow_.clear();
    xcb_flush(c);
}

}  // namespace platform
