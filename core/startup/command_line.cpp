#include "core/startup/command_line.h"

namespace morvane {

std::string commandLineText(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ' ';
        text += arguments[i];
    }
    return text;
}

CommandLine parseCommandLine(const std::string& text) {
    CommandLine result;
    // Only the space counts as blank: tabs and other white space are name characters.
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        result.idle = true;
        return result;
    }
    const auto end = text.find_last_not_of(' ') + 1;
    const std::string working = text.substr(begin, end - begin) + ' ';
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const auto space = working.find(' ', from);
        if (space == std::string::npos) break;
        result.names.push_back(working.substr(from, space - from));
        from = space + 1;
    }
    return result;
}

std::string argumentError(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return {};
    for (const std::string& argument : arguments)
        if (argument.find(' ') != std::string::npos)
            return "invalid argument: a name cannot contain a space: \"" + argument + "\"";
    return {};
}

}  // namespace morvane
