#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// From the text a caller hands the voice to the pieces flite is given: plain
// string work, no engine, no thread, no device.
namespace speech {

// Far beyond any phrase or name a toddler hears.
inline constexpr std::size_t kMaxTextBytes = 500;
inline constexpr std::size_t kMaxPieceChars = 60;

// The text made safe for any engine: valid UTF-8 only, every control
// character (C0, DEL, C1) turned into a space so none can act as an embedded
// command, cut at a character boundary to at most kMaxTextBytes.
std::string PlainSpeechText(std::string_view text);

// Plain text as flite gets it: flite reads bytes, so accented Latin letters
// become their base letters ("Zoë" is "Zoe") and every other character
// beyond ASCII a space.
std::string AsciiSpeechText(std::string_view plain);

// Flite makes a whole utterance before the first of its samples comes out,
// and cannot be stopped in that time: the text is spoken as short utterances,
// broken after a comma or a full stop between words and at a blank before
// kMaxPieceChars. A letter alone is its spoken form, at that form's pace.
struct SpeechPiece {
    std::string text;
    float slowness = 1;
};
std::vector<SpeechPiece> SpeechPieces(std::string_view ascii);

}  // namespace speech
