#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform::x11 {

// The program's own two windows as the window manager is asked to keep them:
// the front window kept above, on the desktop in view, and neither below,
// hidden, shaded, sticky, maximised nor full-screen; its backdrop full-screen,
// neither below, hidden nor shaded, and above icewm's taskbar.
class OwnWindows {
public:
    // Asks nothing where the windows are 0 (not X11), and nothing of the
    // window manager until the front window is first activated or mapped.
    // `met` is told each time it has learnt what the window manager is,
    // before it asks anything of it.
    OwnWindows(std::uint32_t front, std::uint32_t backdrop, std::function<void()> met);

    // Learns what the window manager is (i3 or not), as far as the windows'
    // repair needs to know, and asks it for what only some keep (icewm's
    // layer): at first need, and again when another has taken over.
    void MeetWindowManager();
    // Meets the window manager unless that is done already.
    void KnowWindowManager();
    // Either window has a state it must not have, or has lost one it must
    // keep, or the front window is not shown.
    bool Wrong();
    // Asks the window manager to put both windows' states right, and maps
    // the front window where it was iconified or shaded.
    void Mend();
    // Raises the front window over everything and makes it the active window.
    void Raise();
    // Makes the front window the active window, as the window manager has it.
    void Activate(QWidget* front);
    // The view has moved to another desktop (a window manager's Alt+wheel, a
    // pager): asks for it back on the program's own. False where it never
    // left it.
    bool BackToOwnDesktop();

private:
    bool StateWrong(std::uint32_t window, bool front);
    bool FocusStraight();

    std::uint32_t front_ = 0;
    std::uint32_t backdrop_ = 0;
    std::function<void()> met_;
    bool sawAbove_ = false;
    bool sawFullscreen_ = false;
    // Activation through the window manager takes the backdrop out of
    // full-screen: the input focus is set straight instead. Known from the
    // first map or activation on.
    std::optional<bool> focusStraight_;
};

}  // namespace platform::x11
