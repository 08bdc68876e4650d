#pragma once

// The command line: options, then three names (image, value list, include file).
//
// Options are the leading arguments that begin with "--", each a whole argument; the
// first argument that does not begin with "--" and every argument after it hold the
// names (so a name that begins with "--" is written "./--name"). --help and --version
// are answered only as the one argument; elsewhere they are names, as ever.
//
// The command-line text is the arguments after the options joined by single spaces;
// trimmed of the spaces at both ends, it is cut at single spaces into the three names.
// Only the space separates: tabs and quotes are name characters, and each extra space
// gives an empty name. Text after the third name is ignored.

#include <cstddef>
#include <string>
#include <vector>

namespace morvane {

// The one-line usage that refusals of the command line end with.
inline constexpr const char* kUsageLine = "usage: morvane [--depth=16] IMAGE VALUES INCLUDE";

struct Options {
    // --depth=16: samples at full depth, 0 ... 65535; --depth=8 (the default): 0 ... 255.
    bool deep = false;
};

// The arguments of a command line the system hands over as one text (Windows): each
// option that leads it, up to the next space, then the rest of the text as one
// argument (none when nothing is left). The names are cut from that rest as usual.
std::vector<std::string> argumentsOfText(const std::string& text);

// How many leading arguments are options.
std::size_t optionCount(const std::vector<std::string>& arguments);

// The options given, the later of two settings winning; those not understood are
// ignored here (argumentError refuses them).
Options parseOptions(const std::vector<std::string>& arguments);

struct CommandLine {
    // True when the trimmed text is empty: nothing to convert, the window stays idle.
    bool idle = false;
    // The names cut, in order (BmpName, CsvName, IncName); fewer than three when a
    // cut failed.
    std::vector<std::string> names;
    // False when the text held fewer than two spaces: the cut of names.size() + 1 failed.
    bool complete() const { return names.size() == 3; }
};

// The command-line text: the arguments (without the program's name) after the options,
// joined by single spaces.
std::string commandLineText(const std::vector<std::string>& arguments);

// Cuts the names from the command-line text.
CommandLine parseCommandLine(const std::string& text);

// Returns the message of the first invalid argument, or "" when the arguments are fine:
// - an option not understood: "unknown option: --x (usage: ...)";
// - a space inside one of several name arguments. The shell has already split the
//   line into arguments, removing the quotes that kept a space inside a name; joining
//   them again would cut such a name in two and name other files. One argument holding
//   the whole line is cut as usual.
std::string argumentError(const std::vector<std::string>& arguments);

}  // namespace morvane
