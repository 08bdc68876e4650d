#pragma once

// The command line: the program's arguments joined by single spaces, trimmed of the
// spaces at both ends, then cut at single spaces into three names (image, value list,
// include file). Only the space separates: tabs and quotes are name characters, and
// each extra space gives an empty name. Text after the third name is ignored.

#include <string>
#include <vector>

namespace morvane {

struct CommandLine {
    // True when the trimmed text is empty: nothing to convert, the window stays idle.
    bool idle = false;
    // The names cut, in order (BmpName, CsvName, IncName); fewer than three when a
    // cut failed.
    std::vector<std::string> names;
    // False when the text held fewer than two spaces: the cut of names.size() + 1 failed.
    bool complete() const { return names.size() == 3; }
};

// The command-line text: `arguments` (without the program's name) joined by single
// spaces.
std::string commandLineText(const std::vector<std::string>& arguments);

// Cuts the names from the command-line text.
CommandLine parseCommandLine(const std::string& text);

// The shell has already split the line into arguments, removing the quotes that kept
// a space inside a name; joining them again would cut such a name in two and name
// other files. So with more than one argument, none may hold a space: returns the
// message of that invalid argument, or "" when the arguments are fine. One argument
// holding the whole line is cut as usual.
std::string argumentError(const std::vector<std::string>& arguments);

}  // namespace morvane
