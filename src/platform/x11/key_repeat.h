#pragma once

namespace platform {

// A key held down reaches the program as presses and one release, when the
// key really goes up. Without this the X server sends a release before every
// repeated press, and Qt tells those apart from a real release only by
// finding the matching press already in its queue: on a busy machine it is
// not there yet, and a held spacebar becomes several presses. Typing still
// repeats, since the repeated presses still come. Does nothing where the
// window system is not X11 or the server has no XKB.
void KeepHeldKeysWhole();

}  // namespace platform
