#pragma once

#include <memory>
#include <string_view>

namespace speech {

// The program's one use of a text-to-speech engine: speak this text now, in
// the background, dropping whatever is still being spoken or waiting.
// Speak must return at once and must never throw.
class Voice {
public:
    virtual ~Voice() = default;
    virtual void Speak(std::string_view text) = 0;
};

// The real voice (flite synthesis played through SDL's audio queue), or
// nullptr when SDL's audio cannot start. Without flite's speaker the voice is
// made but stays silent, and a device that will not open silences each
// phrase it was opened for: both are only known on the voice's worker, and
// waiting for them here would hold up the start.
std::unique_ptr<Voice> MakeVoice();

}  // namespace speech
