#include "platform/x11/other_windows.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/x11/ewmh.h"
#include "platform/x11/x11.h"

namespace platform::x11 {

namespace {

// How long a window manager is given to carry out a request to send another
// program's window below.
constexpr int kSettleMs = 250;
// How many times one window is sent below before it is left where it is.
constexpr int kMostTimesBelow = 4;

}  // namespace

OtherWindows::OtherWindows(QWidget* front, std::uint32_t frontId, std::uint32_t backdropId,
                           std::function<void()> lookAgain)
    : front_(front), frontId_(frontId), backdropId_(backdropId), lookAgain_(std::move(lookAgain))
{
    // Looked at again once a window sent below has had its moment to go.
    settled_.setSingleShot(true);
    connect(&settled_, &QTimer::timeout, this, [this] { lookAgain_(); });
    xcb_connection_t* c = Connection();
    if (c == nullptr || frontId == 0 || backdropId == 0)
        return;
    root_ = Root(c);
    ownBase_ = xcb_get_setup(c)->resource_id_base;
    ownMask_ = xcb_get_setup(c)->resource_id_mask;
}

OtherWindows::~OtherWindows()
{
    if (watch_ != nullptr)
        xcb_disconnect(watch_);
}

// Under a compositing window manager nothing covers a window as the X
// server sees it, so no visibility report comes when another window goes
// over the front one: the root's children coming up, moving and being
// restacked tell it instead, other programs' pop-ups (which no window
// manager stacks) included. They are heard on a connection of the lock's
// own: on the toolkit's, every request sent to the window manager would
// come back to the toolkit as a message to its windows, and every child
// moved would make it read the screens anew.
void OtherWindows::Watch()
{
    if (watch_ == nullptr && root_ != 0)
        WatchRoot();
}

void OtherWindows::WatchRoot()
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
            lookAgain_();
    });
}

void OtherWindows::Reframed(std::uint32_t window)
{
    if (window == frontId_)
        frontTop_ = 0;
    else if (window == backdropId_)
        backdropTop_ = 0;
}

void OtherWindows::WindowManagerChanged() { wmBase_ = WindowManagerBase(); }

// The resource-id base of the window manager's connection, told by the
// window it announces itself with; 0 while there is none.
std::uint32_t OtherWindows::WindowManagerBase() const
{
    xcb_connection_t* c = Connection();
    const std::vector<std::uint32_t> check = ReadCardinals(c, root_, TheAtoms(c).windowManager, XCB_ATOM_WINDOW, 1);
    return check.empty() ? 0 : check[0] & ~ownMask_;
}

bool OtherWindows::Own(std::uint32_t window) const { return (window & ~ownMask_) == ownBase_; }

// A pop-up of another program's lowered so many times, and back each time,
// that it is left where it is.
bool OtherWindows::GivenUp(std::uint32_t popUp) const
{
    const auto times = lowered_.find(popUp);
    return times != lowered_.end() && times->second >= kMostTimesBelow;
}

bool OtherWindows::AnyOver() { return Covered() || !ManagedAbove().empty() || !PopUpsOver().empty(); }

void OtherWindows::SendBelow()
{
    Intruders(ManagedAbove());
    if (const std::vector<std::uint32_t> popUps = PopUpsOver(); !popUps.empty())
        Lower(popUps);
}

// Another program's pop-ups are stacked by that program alone: each one
// over the front window goes to the bottom.
void OtherWindows::Lower(const std::vector<std::uint32_t>& popUps)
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

// Other programs' windows that the window manager stacks above the backdrop
// and shows there: over the card, or around it where the backdrop should be
// black. One the window manager keeps there although it was sent below
// (a dock, a tiling layout) is left alone rather than fought over.
std::vector<std::uint32_t> OtherWindows::ManagedAbove()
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
        backdropTop_ = TopLevel(c, root_, backdropId_);
    const std::vector<xcb_window_t> children = Children(c, root_);
    const auto backdropAt = std::find(children.begin(), children.end(), backdropTop_);
    std::vector<std::uint32_t> shown;
    for (std::uint32_t window : above) {
        const std::uint32_t top = TopLevel(c, root_, window);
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
bool OtherWindows::Covered()
{
    xcb_connection_t* c = Connection();
    if (frontTop_ == 0)
        frontTop_ = TopLevel(c, root_, frontId_);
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
std::vector<std::uint32_t> OtherWindows::PopUpsOver()
{
    xcb_connection_t* c = Connection();
    if (backdropTop_ == 0)
        backdropTop_ = TopLevel(c, root_, backdropId_);
    const std::vector<xcb_window_t> children = Children(c, root_);
    auto child = std::find(children.begin(), children.end(), backdropTop_);
    if (child == children.end())
        return {};
    if (frontTop_ == 0)
        frontTop_ = TopLevel(c, root_, frontId_);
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
std::vector<std::uint32_t> OtherWindows::Shown(const std::vector<std::uint32_t>& windows, bool any)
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
void OtherWindows::Intruders(const std::vector<std::uint32_t>& windows)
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
void OtherWindows::PutBack()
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

}  // namespace platform::x11
