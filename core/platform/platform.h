#pragma once

// What the core asks of the operating system: one contract, with a POSIX side
// (platform_posix.cpp) and a Windows side (platform_windows.cpp); the build compiles
// one. Names are UTF-8 in the core; the Windows side hands them to the system as
// UTF-16. Files are the C library's descriptors on both sides, opened in binary mode
// and not inherited: bytes are written as given. A function that fails returns -1 (or
// false) with errno set, as the C library does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::platform {

// The command line. The program's arguments, without its own name: on POSIX systems
// argv as the shell split it; on Windows one argument, the text that follows the
// program's name in the process's command line (textAfterProgramName), or none when
// that text is empty. Either way the core cuts the names from these (command_line.h).
std::vector<std::string> programArguments(int argc, char** argv);
// The text after the program's name in a Windows command line: the name is quoted (up
// to the next quotation mark) or ends at the first space or tab; the spaces and tabs
// after it are dropped, the rest is kept as it is.
std::string textAfterProgramName(std::string_view commandLine);
// True where names come from one command-line text (Windows): a quotation mark then
// reaches a name as one of its characters.
bool quotesReachNames();

// Files.
enum class FileKind { Regular, Folder, Other };
struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // One file, whatever its names: device and inode, or volume serial and file index.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool sameFileAs(const FileStatus& other) const {
        return volume == other.volume && index == other.index;
    }
};
int openForReading(const std::string& name);
// For writing from its start, contents kept; `mustCreate`: fails with EEXIST when the
// file exists. Other runs may read, write and remove the file meanwhile.
int openForWriting(const std::string& name, bool mustCreate);
int duplicate(int fd);
int closeFile(int fd);
// Reads at `offset` without moving the descriptor's offset: bytes read, 0 at the end.
std::int64_t readAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes at the descriptor's offset: bytes written. A write that waits (a pipe nobody
// drains) and is cut short by a stop request fails with EINTR.
std::int64_t writeSome(int fd, const void* data, std::size_t size);
// Waits up to `ms` for room to write to a pipe or terminal; false when none came, or
// where the system cannot tell (Windows).
bool waitForRoom(int fd, int ms);
// True when the file can be read at any offset (not a pipe or a terminal).
bool isSeekable(int fd);
// Links followed.
bool statusOf(int fd, FileStatus* status);
bool statusNamed(const std::string& name, FileStatus* status);
// Locks the file against every other run that locks it (not against reading or
// writing): 0 when locked, 1 when another holds the lock, -1 where there are no locks.
int lockForWriting(int fd);
bool emptyFile(int fd);
bool removeFile(const std::string& name);

// Names. The folder part of a name ("." for none) and its last part; the separator is
// '/' on POSIX systems, '/' or '\' on Windows.
struct NameParts {
    std::string folder;
    std::string entry;
};
NameParts splitName(const std::string& name);
// True when two entry names of one folder name one file: equal bytes, or on Windows
// equal without case.
bool sameEntry(const std::string& a, const std::string& b);

// Asks that a large buffer be backed by large pages, where the system has them.
void adviseHugePages(void* data, std::size_t size);
// Milliseconds on a coarse clock that never goes back.
std::int64_t monotonicMs();

// Standard error and the console. True when standard error is a terminal or console
// (on Windows a real console: the NUL device is none).
bool standardErrorIsConsole();
// True when standard error leads anywhere: a console, a file or a pipe.
bool standardErrorIsOpen();
// True when standard error is a terminal that rewrites a line in place; on Windows the
// console's virtual-terminal mode is switched on for it.
bool enableProgressLine();
// Writes `text` (UTF-8) to standard error as it is; to a Windows console as UTF-16.
void writeStandardError(std::string_view text);
// On Windows, leaves the console when it is the program's own (started from the
// desktop, not from a prompt), so that no console window stays; nothing elsewhere.
void leaveOwnConsole();
// True when a window can be shown: a display is named (POSIX: QT_QPA_PLATFORM other
// than "offscreen", or DISPLAY or WAYLAND_DISPLAY), or the desktop is visible (Windows).
bool windowCanBeShown();

// Requests to stop. `onStop(number)` is told of each: SIGINT, SIGTERM and SIGHUP on
// POSIX systems; on Windows Ctrl-C as 2, Ctrl-Break as 21, the console closed as 1,
// log-off or shut-down as 15 (a service ignores log-offs). When it returns false the
// program ends at once with status 128 + number (POSIX: by the signal's default
// action). It runs as a signal handler (POSIX) or on a thread of its own (Windows): it
// may only touch atomics. Waiting opens and writes then fail with EINTR; on Windows a
// closing console leaves the run up to 5 s to stop. SIGPIPE is ignored.
void installStopHandlers(bool (*onStop)(int number));

}  // namespace morvane::platform
