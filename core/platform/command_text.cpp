// The part of the platform layer that is the same on every system.

#include "core/platform/platform.h"

namespace morvane::platform {

std::string textAfterProgramName(std::string_view commandLine) {
    std::size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        // A quoted name ends at the next quotation mark (no escapes in the name).
        const auto quote = commandLine.find('"', 1);
        at = quote == std::string_view::npos ? commandLine.size() : quote + 1;
    } else {
        at = commandLine.find_first_of(" \t");
        if (at == std::string_view::npos) at = commandLine.size();
    }
    while (at < commandLine.size() && (commandLine[at] == ' ' || commandLine[at] == '\t')) ++at;
    return std::string(commandLine.substr(at));
}

}  // namespace morvane::platform
