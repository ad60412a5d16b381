#include "platform/x11/own_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/x11/ewmh.h"
#include "platform/x11/x11.h"

namespace platform::x11 {

namespace {

// States the front window must never have, and those the backdrop must not.
std::vector<xcb_atom_t> FrontUnwanted(const Atoms& a)
{
    return {a.below, a.hidden, a.shaded, a.sticky, a.fullscreen, a.maximisedAcross, a.maximisedDown};
}

std::vector<xcb_atom_t> BackdropUnwanted(const Atoms& a) { return {a.below, a.hidden, a.shaded}; }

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

}  // namespace

OwnWindows::OwnWindows(std::uint32_t front, std::uint32_t backdrop, std::function<void()> met)
    : front_(front), backdrop_(backdrop), met_(std::move(met))
{}

void OwnWindows::MeetWindowManager()
{
    xcb_connection_t* c = Connection();
    focusStraight_ = c != nullptr && ActivationEndsFullScreen(c);
    if (c == nullptr)
        return;
    met_();
    AboveTaskbar(c, backdrop_);
}

void OwnWindows::KnowWindowManager()
{
    if (!focusStraight_)
        MeetWindowManager();
}

bool OwnWindows::FocusStraight()
{
    KnowWindowManager();
    return *focusStraight_;
}

bool OwnWindows::Wrong()
{
    return StateWrong(front_, true) || StateWrong(backdrop_, false) || !Viewable(Connection(), front_);
}

bool OwnWindows::StateWrong(std::uint32_t window, bool front)
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    const std::vector<xcb_atom_t> state = ReadState(c, window);
    for (xcb_atom_t atom : front ? FrontUnwanted(a) : BackdropUnwanted(a))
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

void OwnWindows::Mend()
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    Unstick(c, front_);
    MendState(c, front_, FrontUnwanted(a), a.above);
    MendState(c, backdrop_, BackdropUnwanted(a), a.fullscreen);
    AboveTaskbar(c, backdrop_);
    // An iconified or shaded window is mapped again by asking for it.
    if (!Viewable(c, front_))
        xcb_map_window(c, front_);
}

void OwnWindows::Raise()
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    SendToRoot(c, front_, a.restackWindow, {kFromPager, XCB_NONE, XCB_STACK_MODE_ABOVE});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, front_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (FocusStraight())
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, front_, XCB_CURRENT_TIME);
    else
        SendToRoot(c, front_, a.activeWindow, {kFromPager, XCB_CURRENT_TIME, 0});
}

void OwnWindows::Activate(QWidget* front)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || !FocusStraight() || !front->isVisible()) {
        front->activateWindow();
        return;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, front_, XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool OwnWindows::BackToOwnDesktop()
{
    xcb_connection_t* c = Connection();
    const Atoms& a = TheAtoms(c);
    const std::vector<std::uint32_t> current = ReadCardinals(c, Root(c), a.currentDesktop, XCB_ATOM_CARDINAL, 1);
    const std::vector<std::uint32_t> own = ReadCardinals(c, front_, a.desktop, XCB_ATOM_CARDINAL, 1);
    constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
    if (current.empty() || own.empty() || own[0] == kEveryDesktop || own[0] == current[0])
        return false;
    SendToRoot(c, Root(c), a.currentDesktop, {own[0], XCB_CURRENT_TIME});
    return true;
}

}  // namespace platform::x11
