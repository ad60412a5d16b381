#include "speech/phrases.h"

#include <array>

namespace speech::phrases {
namespace {

// Chosen by ear of an offline recogniser on the default speaker (README, "How
// the letters are said"): at the speaker's own pace a, b, o, p, v, y and z
// are often heard as something else ("eight", "white", "b", "d"); half as long again
// they are heard right, while m, n, r and x drawn out are heard worse. flite
// says "bee", "zee" or "b." with the same sounds as the bare letter; "zeee"
// has a longer vowel and is the one spelling heard better. No form or pace of
// ", e" tried is heard as e.
constexpr std::array<LetterForm, 26> kSpokenLetters = {{
    {", a", 1.5F}, {"b", 1.5F}, {"c"},   {"d"},       {", e"}, {"f"},         {"g"},         {"h"},          {", i"},
    {"j"},         {"k"},       {"l"},   {"m"},       {"n"},   {", o", 1.5F}, {"p", 1.5F},   {"q"},          {"r"},
    {"s"},         {"t"},       {", u"}, {"v", 1.5F}, {"w"},   {"x"},         {", y", 1.5F}, {"zeee", 1.5F},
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
        return std::string(SpokenLetter(lower[0]).text);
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
