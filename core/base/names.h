#pragma once

// File names are the bytes the system gives: they travel through the core unchanged
// and reach open() and stat() byte for byte, whatever they hold (text conversion
// happens only at the window's edge). What can be asked of names without opening them:

#include <string>

namespace morvane {

// The directory search of the start-up sequence: true when `name` names an existing
// regular file (symbolic links followed, no wildcards; a folder does not count).
// Otherwise false, with *reason set to why: the system's text ("No such file or
// directory", "Is a directory") or "not a regular file".
bool findFile(const std::string& name, std::string* reason = nullptr);

// True when the names `a` and `b` lead to one file: equal names, one existing file
// under both (device and inode, links followed), or, for a file that does not exist
// yet, the same entry of the same folder.
bool sameFile(const std::string& a, const std::string& b);

// True when the file open as `fd` and the file called `name` are one file (same device
// and inode), whatever the names; false when either cannot be looked at.
bool isFileNamed(int fd, const std::string& name);

}  // namespace morvane
