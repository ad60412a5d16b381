#include "platform/one_copy.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/x11/x11.h"

namespace platform {

namespace {

constexpr char kSelection[] = "_QUIBBET_RUNNING";

using x11::Connection;

// "\0quibbet-running-UID-DISPLAY": the compositor's name tells sessions apart,
// the user's id users of one machine.
socklen_t NameFor(sockaddr_un& address)
{
    std::string name(1, '\0');
    name += "quibbet-running-" + std::to_string(getuid()) + '-' + qgetenv("WAYLAND_DISPLAY").toStdString();
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::min(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.data(), size);
    return socklen_t(offsetof(sockaddr_un, sun_path) + size);
}

}  // namespace

OneCopy::OneCopy() = default;

OneCopy::~OneCopy()
{
    if (listener_ >= 0)
        ::close(listener_);
    if (window_ == 0)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t* c = Connection()) {
        xcb_destroy_window(c, window_);
        xcb_flush(c);
    }
}

bool OneCopy::Claim()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr)
        return QGuiApplication::platformName() == QLatin1String("wayland") ? ClaimName() : true;
    atom_ = x11::Atom(c, kSelection);
    if (atom_ == XCB_ATOM_NONE)
        return true;

    // Never mapped: it only owns the selection and receives the hand-over.
    const xcb_window_t root = x11::Root(c);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // Two starts at once (a double-click) must not both find the selection
    // free: the look and the claim are one step for the server.
    xcb_grab_server(c);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom_), nullptr);
    owner_ = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    if (owner_ == XCB_NONE)
        xcb_set_selection_owner(c, window, atom_, XCB_CURRENT_TIME);
    xcb_ungrab_server(c);
    if (owner_ != XCB_NONE) {
        xcb_destroy_window(c, window);
        xcb_flush(c);
        return false;
    }
    xcb_flush(c);
    window_ = window;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

// Binding is the look and the claim in one step: of two starts at once, one
// gets the name and the other is told it is in use.
bool OneCopy::ClaimName()
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    sockaddr_un address;
    const socklen_t size = NameFor(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
        nameTaken_ = errno == EADDRINUSE;
        ::close(fd);
        return !nameTaken_;
    }
    listener_ = fd;
    auto* ready = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(ready, &QSocketNotifier::activated, this, [this] {
        const int other = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (other < 0)
            return;
        ::close(other);
        emit Wanted();
    });
    return true;
}

void OneCopy::HandOverByName()
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un address;
    const socklen_t size = NameFor(address);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), size);  // the connection itself is the message
    ::close(fd);
}

void OneCopy::HandOver()
{
    if (nameTaken_) {
        HandOverByName();
        return;
    }
    xcb_connection_t* c = Connection();
    if (c == nullptr || owner_ == XCB_NONE)
        return;
    // No event mask: the message goes to the client that made the window.
    x11::SendMessage(c, owner_, XCB_EVENT_MASK_NO_EVENT, owner_, atom_, {});
    // Waits until the server has taken it, so that it is not lost as the
    // connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool OneCopy::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (window_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (e->window != window_ || e->type != atom_)
        return false;
    emit Wanted();
    return true;
}

}  // namespace platform
