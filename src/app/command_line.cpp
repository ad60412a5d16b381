#include "app/command_line.h"

#include "ui/version.h"

namespace app {

namespace {

constexpr std::string_view kUsage = "Usage: quibbet [--help | --version]\n"
                                    "\n"
                                    "Flash cards for toddlers, spoken aloud. A black backdrop covers the screen\n"
                                    "and the program keeps the keyboard, so that a small child at the keys stays\n"
                                    "inside: the spacebar or a click on the card shows a card, the next press\n"
                                    "says its name. A parent ends it with the red Close button at the top right\n"
                                    "of its window; nothing is kept.\n"
                                    "\n"
                                    "  -h, --help     show this help and exit\n"
                                    "      --version  show the version and exit\n";

// The word is shown back on one line, whatever it holds.
std::string Printable(std::string_view word)
{
    std::string shown;
    for (char c : word)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return shown;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments)
{
    // The first word that is not the play decides: a parent who asked for
    // help must not find the screen taken.
    for (std::string_view word : arguments) {
        if (word == "-h" || word == "--help")
            return {CommandLine::Action::Help, std::string(kUsage), 0};
        if (word == "--version")
            return {CommandLine::Action::Version, "quibbet " + std::string(ui::kVersion) + "\n", 0};
        return {CommandLine::Action::Refuse,
                "quibbet: unknown argument '" + Printable(word) + "'; see quibbet --help\n", 2};
    }
    return {};
}

}  // namespace app
