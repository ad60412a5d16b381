#include "platform/x11/input_hold.h"

#include <QApplication>
#include <QFocusEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11.h"

namespace platform::x11 {

InputHold::InputHold(QWidget* front, std::uint32_t window) : front_(front), window_(window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window == 0)
        return;
    QCoreApplication::instance()->installEventFilter(this);
}

void InputHold::FindInputExtension()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr)
        return;
    if (xcb_query_extension_reply_t* input = xcb_query_extension_reply(
            c, xcb_query_extension(c, std::uint16_t(std::strlen("XInputExtension")), "XInputExtension"), nullptr)) {
        inputExtension_ = input->present ? input->major_opcode : 0;
        std::free(input);
    }
}

InputHold::~InputHold() { Release(); }

void InputHold::Release()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    ReleaseServer();
    Ungrab();
}

void InputHold::Take()
{
    // Also while a pop-up of the program's own is open: one that could not
    // take the keyboard because another client held it takes nothing when
    // that client lets go. Keys held on the front window still reach the
    // pop-up, and clicks outside it still close it.
    if (front_ && front_->isVisible())
        Grab();
}

void InputHold::Grab()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window_ == 0)
        return;
    const xcb_grab_keyboard_cookie_t keyboard =
        xcb_grab_keyboard(c, 1, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // A window manager's button bindings are passive grabs, which the server
    // sets off only while no client actively holds the pointer.
    const std::uint16_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    const xcb_grab_pointer_cookie_t pointer = xcb_grab_pointer(
        c, 1, window_, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(c, keyboard, nullptr);
    keyboard_ = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(k);
    xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(c, pointer, nullptr);
    pointer_ = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(p);
}

void InputHold::Ungrab()
{
    if (!keyboard_ && !pointer_)
        return;
    keyboard_ = pointer_ = false;
    if (xcb_connection_t* c = Connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void InputHold::BeforeEvent(const void* message)
{
    if (QApplication::activePopupWidget() != nullptr && KeyOrButton(message))
        HoldServer();
}

bool InputHold::eventFilter(QObject* watched, QEvent* event)
{
    // Qt lets the keyboard and the pointer go when its last pop-up (a
    // drop-down list, a menu) closes, and tells the window's focus widget
    // before that request has left for the server: taken again here, they
    // are asked for in the same write, and with the server held since the
    // key or click that closed the pop-up (HoldServer) no other client's
    // request (a grab, a window manager's key binding) comes between.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) {
        Take();
        ReleaseServer();
    }
    return QObject::eventFilter(watched, event);
}

// Whether an X event is a key or a button, which may close an open pop-up.
bool InputHold::KeyOrButton(const void* message) const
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
void InputHold::HoldServer()
{
    xcb_connection_t* c = Connection();
    if (serverHeld_ || c == nullptr)
        return;
    serverHeld_ = true;
    xcb_grab_server(c);
    QMetaObject::invokeMethod(this, &InputHold::ReleaseServer, Qt::QueuedConnection);
}

void InputHold::ReleaseServer()
{
    xcb_connection_t* c = Connection();
    if (!serverHeld_ || c == nullptr)
        return;
    serverHeld_ = false;
    xcb_ungrab_server(c);
    xcb_flush(c);
}

}  // namespace platform::x11
