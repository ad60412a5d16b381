#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// What the command line asks for. The play itself takes none: the only words
// understood are the two every desktop program answers without a window.
struct CommandLine {
    enum class Action { Play, Help, Version, Refuse };
    Action action = Action::Play;
    // What to print, and where: standard output for help and version,
    // standard error for a refusal.
    std::string text;
    int status = 0;
};

CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace app
