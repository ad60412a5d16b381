/*
 * Turns arbitrary bytes into text the voice can take, in three steps. PlainSpeechText keeps
 * well-formed UTF-8 up to kMaxTextBytes, skipping each invalid byte and turning control characters
 * into blanks. AsciiSpeechText then maps the Latin-1 letters to base letters and any other
 * non-ASCII character to a blank, and it relies on well-formed UTF-8 such as PlainSpeechText's
 * output. SpeechPieces splits that ASCII at clause ends, or at a blank near kMaxPieceChars, unless
 * the whole text is a letter alone.
 */
#include "speech/speech_text.h"

#include <algorithm>

#include "speech/phrases.h"

namespace speech {

namespace {

// C0 controls, DEL and the C1 controls U+0080 to U+009F.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool HasWord(std::string_view text) { return std::any_of(text.begin(), text.end(), IsWordChar); }

// Latin-1's letters U+00C0 to U+00FF by their base letters; "" for the two signs among them.
constexpr std::string_view kLatinLetters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E",  "E",  "E", "E", "I", "I", "I", "I", "D",  "N", "O",  "O", "O", "O",
    "O", "",  "O", "U", "U", "U", "U",  "Y", "TH", "ss", "a", "a", "a", "a", "a", "a", "ae", "c", "e",  "e", "e", "e",
    "i", "i", "i", "i", "d", "n", "o",  "o", "o",  "o",  "o", "",  "o", "u", "u", "u", "u",  "y", "th", "y",
};

}  // namespace

std::string PlainSpeechText(std::string_view text)
{
    std::string out;
    out.reserve(std::min(text.size(), kMaxTextBytes));
    // Garbage that yields no output must not cost time in proportion to its size.
    const std::size_t scanLimit = std::min(text.size(), 4 * kMaxTextBytes);
    std::size_t i = 0;
    while (i < scanLimit) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        }
        // A sequence cut short by the end of the text is invalid.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (valid) {
            // Rejects overlong three- and four-byte forms (E0 80 80 decodes to 0 and is dropped)
            // and the surrogates U+D800 to U+DFFF.
            const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            valid = !overlong && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (!valid) {
            ++i;  // resynchronise on the next byte
            continue;
        }
        const bool control = IsControl(code);
        // Stops at the first character that would pass the limit, so a character is never split; a
        // control counts one byte, as it becomes one blank.
        if (out.size() + (control ? 1 : length) > kMaxTextBytes)
            break;
        if (control)
            out.push_back(' ');  // keeps the words on either side apart
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string AsciiSpeechText(std::string_view plain)
{
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size();) {
        const auto lead = static_cast<unsigned char>(plain[i]);
        if (lead < 0x80) {
            out.push_back(plain[i]);
            ++i;
            continue;
        }
        // The length comes from the lead alone, as the input is already well-formed.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead == 0xC3 && i + 1 < plain.size()) {
            // Lead 0xC3 covers U+00C0 to U+00FF, and its second byte minus 0x80 indexes the table
            // from 0 to 63: C3 A9 gives index 41.
            const std::string_view letter = kLatinLetters[static_cast<unsigned char>(plain[i + 1]) - 0x80];
            out.append(letter.empty() ? std::string_view(" ") : letter);
        } else {
            // Any other non-ASCII character becomes a single blank.
            out.push_back(' ');
        }
        i += length;
    }
    return out;
}

std::vector<SpeechPiece> SpeechPieces(std::string_view ascii)
{
    // Only a letter alone carries a slowness of its own, and it is spoken as one piece.
    if (const auto letter = phrases::LetterAlone(ascii))
        return {{std::string(letter->text), letter->slowness}};
    std::vector<SpeechPiece> pieces;
    std::string piece;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        const char c = ascii[i];
        piece.push_back(c);
        // Punctuation ends a clause only when a blank follows, so "3.5" stays whole.
        const bool clauseEnd = (c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?')
                               && i + 1 < ascii.size() && ascii[i + 1] == ' ';
        // A split needs a word character on both sides: "yes, no" gives "yes," and " no", while a
        // trailing "ok, !" stays one piece.
        if (clauseEnd && HasWord(piece) && HasWord(ascii.substr(i + 1))) {
            pieces.push_back({std::move(piece)});
            piece.clear();
        } else if (piece.size() >= kMaxPieceChars) {
            const auto blank = piece.rfind(' ');
            if (blank == std::string::npos || blank == 0) {
                pieces.push_back({std::move(piece)});
                piece.clear();
            } else {
                pieces.push_back({piece.substr(0, blank)});
                piece.erase(0, blank);
            }
        }
    }
    // Whatever is left after the last split becomes the final piece.
    if (!piece.empty())
        pieces.push_back({std::move(piece)});
    return pieces;
}

}  // namespace speech
