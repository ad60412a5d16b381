#include "speech/phrases.h"

#include <array>

namespace speech::phrases {
namespace {

// Chosen by ear of an offline recogniser on the default speaker, under three
// listening conditions (docs/performance.md, "How the letters are said"): a
// form replaced the letter's former one only where it was heard at least as
// often under every condition. flite says "bee", "b." or "b!" with the sounds of "b";
// "beee" and "jeee" have a longer vowel, "c?" a question's rise, and "eye"
// and "oh" are said as the words. ", a" keeps "a" from being said as the article.
constexpr std::array<LetterForm, 26> kSpokenLetters = {{
    {", a", 1.5F},  {"beee", 1.3F}, {"c?", 1.15F}, {"d?", 1.15F}, {", ee"},       {"f"}, {"jeee", 1.3F},
    {"h"},          {"eye", 1.7F},  {"j"},         {"k"},         {"l", 1.7F},    {"m"}, {", en"},
    {", oh", 1.5F}, {"p?", 1.15F},  {"q"},         {"r"},         {"s"},          {"t"}, {", u"},
    {"veee"},       {"w"},          {"x", 1.15F},  {", y", 1.5F}, {"zeee", 1.5F},
}};

bool IsVowelOrY(char lower) { return std::string_view("aeiouy").find(lower) != std::string_view::npos; }

}  // namespace

LetterForm SpokenLetter(char letter)
{
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z')
        return {};
    return kSpokenLetters[letter - 'a'];
}

std::optional<LetterForm> LetterAlone(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first != std::string_view::npos && first == last && !SpokenLetter(text[first]).text.empty())
        return SpokenLetter(text[first]);
    // A vowel or y as the gate gives it, ", i": the voice says it its own way.
    if (text.size() == 3 && text.substr(0, 2) == ", " && IsVowelOrY(text[2]))
        return SpokenLetter(text[2]);
    for (const LetterForm& form : kSpokenLetters)
        if (form.text == text)
            return form;
    return std::nullopt;
}

std::string Number(int number) { return " " + std::to_string(number); }

std::string Letter(std::string_view letterText)
{
    std::string lower(letterText);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    if (lower.size() == 1 && IsVowelOrY(lower[0]))
        return ", " + lower;
    return std::string(letterText);
}

std::string Hello(std::string_view childName) { return "hello, " + std::string(childName); }

std::string MaxNumber(std::string_view item) { return "max number now set to " + std::string(item); }

std::string Timer(std::string_view item)
{
    if (item == "off")
        return "timer now off";
    return "timer now set to " + std::string(item) + (item == "1" ? " second" : " seconds");
}

}  // namespace speech::phrases
