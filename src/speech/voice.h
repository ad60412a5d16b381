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

// A voice that can make a phrase before it is asked for. A card's name is
// known a whole press before it is said: made while the card is on show, it
// is heard as soon as the press that asks for it. Prepare says nothing and
// cuts nothing off; a later Speak of exactly this text plays what was made,
// and a Speak of any other text, or another Prepare, drops it. Prepare must
// return at once and must never throw.
class PhraseAhead {
public:
    virtual ~PhraseAhead() = default;
    virtual void Prepare(std::string_view text) = 0;
};

// The real voice (flite synthesis played through the sound server, or SDL's
// audio where there is none), also a PhraseAhead, or nullptr when no audio
// output can be had at all. Without flite's speaker the voice is made but
// stays silent, and an output that will not open silences each phrase it
// was opened for: both are only known on the voice's worker, and waiting for
// them here would hold up the start.
std::unique_ptr<Voice> MakeVoice();

}  // namespace speech
