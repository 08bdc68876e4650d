/*
 * Splits the program's arguments into leading options and up to three names. optionCount draws the
 * line at the first argument that is not an option, and parseOptions, commandLineText and
 * argumentError share it, so an option after a name is itself a name. parseOptions passes over
 * options it does not know; argumentError is what reports them. The names are joined by
 * commandLineText and cut apart again by parseCommandLine.
 */
#include "core/startup/command_line.h"

namespace morvane {
namespace {

// --help and --version are answered only as the one argument, before any run; anywhere
// else they are names, as they always were.
bool isOption(const std::string& argument) {
    return argument.starts_with("--") && argument != "--help" && argument != "--version";
}

// The message for one option, "" when it is understood.
std::string optionError(const std::string& option) {
    if (option == "--depth=8" || option == "--depth=16") return {};
    const std::string usage = std::string(" (") + kUsageLine + ")";
    if (option.starts_with("--depth="))
        return "invalid option " + option + ": the depth is 8 or 16" + usage;
    return "unknown option: " + option + usage;
}

}  // namespace

// "--depth=16 a b" gives "--depth=16" and "a b": options are cut off one by one, and the rest
// stays one argument, spaces included.
std::vector<std::string> argumentsOfText(const std::string& text) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (text.compare(at, 2, "--") == 0) {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        std::string option = text.substr(at, end - at);
        if (!isOption(option)) break;
        arguments.push_back(std::move(option));
        // Never goes past text.size(), where compare finds an empty piece and ends the loop;
        // beyond it compare would throw.
        at = space == std::string::npos ? text.size() : space + 1;
    }
    if (at < text.size()) arguments.push_back(text.substr(at));
    return arguments;
}

std::size_t optionCount(const std::vector<std::string>& arguments) {
    std::size_t count = 0;
    while (count < arguments.size() && isOption(arguments[count])) ++count;
    return count;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    const std::size_t count = optionCount(arguments);
    for (std::size_t i = 0; i < count; ++i) {
        // The last depth given wins; with none, the default of Options stays.
        if (arguments[i] == "--depth=8") options.deep = false;
        if (arguments[i] == "--depth=16") options.deep = true;
    }
    return options;
}

std::string commandLineText(const std::vector<std::string>& arguments) {
    const std::size_t first = optionCount(arguments);
    std::string text;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        if (i > first) text += ' ';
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
    // The added space ends the last name, so the loop finds it like the others.
    const std::string working = text.substr(begin, end - begin) + ' ';
    std::size_t from = 0;
    // Text after the third name is ignored. Each single space ends a name, so "a  b" with two
    // spaces gives "a", an empty name and "b".
    for (int i = 0; i < 3; ++i) {
        const auto space = working.find(' ', from);
        if (space == std::string::npos) break;
        result.names.push_back(working.substr(from, space - from));
        from = space + 1;
    }
    return result;
}

std::string argumentError(const std::vector<std::string>& arguments) {
    const std::size_t options = optionCount(arguments);
    for (std::size_t i = 0; i < options; ++i)
        if (std::string error = optionError(arguments[i]); !error.empty()) return error;
    // A lone argument may hold all the names with spaces between them. With two or more, a space
    // inside one would shift the names after joining: "a b" and "c" would become three.
    if (arguments.size() - options < 2) return {};
    for (std::size_t i = options; i < arguments.size(); ++i)
        if (arguments[i].find(' ') != std::string::npos)
            return "invalid argument: a name cannot contain a space: \"" + arguments[i] + "\"";
    return {};
}

}  // namespace morvane
