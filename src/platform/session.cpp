/*
 * Decides whether the program runs in the login screen's kiosk session, and whether that session
 * is installed. The launcher's claim is checked against the parent's and the compositor's process
 * ids.
 */
#include "platform/session.h"

#include <QStandardPaths>
#include <QtGlobal>

#include <wayland-client.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "platform/installed.h"

namespace platform {

bool SessionVouched(std::string_view marker, long parent, long compositor)
{
    long named = 0;
    const char* end = marker.data() + marker.size();
    const auto [stop, error] = std::from_chars(marker.data(), end, named);
    // Only a whole number above 1 counts: "42x" stops early, and 0, which CompositorProcess gives
    // where none answers, must never match.
    if (marker.empty() || error != std::errc() || stop != end || named <= 1)
        return false;
    return named == parent && named == compositor;
}

long CompositorProcess()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The connection serves only to ask the kernel which process holds its other end.
    const bool told = getsockopt(wl_display_get_fd(display), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    wl_display_disconnect(display);
    return told ? long(peer.pid) : 0;
}

bool InKioskSession()
{
    // Worked out once, on the first call; later calls reuse the answer.
    static const bool inSession = [] {
        const QByteArray marker = qgetenv("QUIBBET_SESSION");
        if (marker.isEmpty())
            return false;
        return SessionVouched(std::string_view(marker.constData(), std::size_t(marker.size())), long(getppid()),
                              CompositorProcess());
    }();
    return inSession;
}

bool KioskSessionOffered()
{
    struct stat file {};
    return stat(kSessionFile, &file) == 0 && S_ISREG(file.st_mode)
           && !QStandardPaths::findExecutable(QStringLiteral("cage")).isEmpty();
}

}  // namespace platform
