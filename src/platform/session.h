#pragma once

#include <string_view>

namespace platform {

// The login screen's own Quibbet session: its launcher (quibbet-session)
// starts the program alone in the kiosk compositor cage, which shows nothing
// else, binds no key of its own and ends when the program ends. There nothing
// is left to escape to: the lock asks the compositor for nothing and the
// parent is told nothing.
//
// The launcher names the process it hands over to cage in QUIBBET_SESSION.
// The claim counts only where it checks out: that process is the program's
// parent and is the very compositor the program is a Wayland client of. A
// variable inherited by accident (exported in a shell, left in a desktop's
// environment) names some other process, and an ordinary start keeps its
// lock and its notice.
bool InKioskSession();

// The rule itself: the launcher's word, the parent's process id and the
// process id of the compositor behind WAYLAND_DISPLAY (0 where there is none).
bool SessionVouched(std::string_view marker, long parent, long compositor);

// The process id of the compositor WAYLAND_DISPLAY names, as the kernel tells
// it of the socket's other end; 0 where none answers.
long CompositorProcess();

// The session is offered at the login screen: its file is installed where
// display managers look, and cage, which it runs in, is there too.
bool KioskSessionOffered();

}  // namespace platform
