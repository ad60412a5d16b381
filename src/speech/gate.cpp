/*
 * Each entry point reads the shared sound flag and voice by reference and swallows every
 * exception, so speaking never throws to its caller.
 */
#include "speech/gate.h"

#include "speech/phrases.h"

namespace speech {

void SpeechGate::Say(std::string text) const noexcept
{
    try {
        if (!sound_)
            return;
        if (voice_)
            voice_->Speak(text);
    } catch (...) {}
}

void SpeechGate::SayLetter() const noexcept
{
    try {
        Say(phrases::Letter(letterText_));
    } catch (...) {}
}

void SpeechGate::Prepare(std::string text) const noexcept
{
    try {
        if (!sound_)
            return;
        // Only a voice that is also a PhraseAhead gets the text; any other voice skips it.
        if (auto* ahead = dynamic_cast<PhraseAhead*>(voice_.get()))
            ahead->Prepare(text);
    } catch (...) {}
}

}  // namespace speech
