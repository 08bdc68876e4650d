#pragma once

// File names are the bytes the system gives: they travel through the core unchanged
// and reach the system byte for byte, whatever they hold (on Windows they are UTF-8,
// handed over as UTF-16 by the platform layer). What can be asked of names without
// opening them:

#include <string>

namespace morvane {

// The directory search of the start-up sequence: true when `name` names an existing
// regular file (symbolic links followed, no wildcards; a folder does not count).
// Otherwise false, with *reason set to why: the system's text ("No such file or
// directory", "Is a directory") or "not a regular file"; where quotation marks reach
// names (Windows), a missing name that holds one adds " (quotation marks are part of
// names)".
bool findFile(const std::string& name, std::string* reason = nullptr);

// True when the names `a` and `b` lead to one file: equal names, one existing file
// under both (device and inode, or volume serial and file index; links followed), or,
// for a file that does not exist yet, the same entry of the same folder (on Windows
// without case, '\' and '/' both separators).
bool sameFile(const std::string& a, const std::string& b);

// True when the file open as `fd` and the file called `name` are one file (as for
// sameFile), whatever the names; false when either cannot be looked at.
bool isFileNamed(int fd, const std::string& name);

}  // namespace morvane
