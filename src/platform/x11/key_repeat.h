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

// True once the X server has agreed to the above: every release it sends is
// then a key really going up, even one that Qt calls a repeat. Qt calls a
// release a repeat when a press of the same key with the same timestamp is
// already queued behind it, and two real presses that reach a stalled or
// starved server together look just like that: the server stamps the whole
// batch with one millisecond. False where it was never asked or refused.
bool RepeatsSendNoRelease();

}  // namespace platform
