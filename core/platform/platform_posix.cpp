/*
 * Carries out the platform contract with direct POSIX calls, passing the system's -1 and errno on
 * to the caller. Files are opened and duplicated close-on-exec, so a program started by exec
 * inherits none of them. Stop requests run through shared state: installStopHandlers stores the
 * callback in g_onStop, and onSignal asks it whether the run may go on or must end by the signal's
 * default action.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/platform/platform.h"

namespace morvane::platform {
namespace {

FileStatus statusFrom(const struct stat& st) {
    FileStatus status;
    status.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                  : S_ISDIR(st.st_mode) ? FileKind::Folder
                                        : FileKind::Other;
    // A negative size would become a huge number when made unsigned, so it is reported as 0.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.volume = static_cast<std::uint64_t>(st.st_dev);
    status.index = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

// A variable set to the empty string counts as not set.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool (*g_onStop)(int) = nullptr;

// When onStop accepts, the handler just returns and the interrupted call fails with EINTR. When it
// refuses SIGINT (2), the process dies of the signal itself, which a shell reports as 130.
void onSignal(int signal) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    if (g_onStop && g_onStop(signal)) {
        errno = savedErrno;
        return;
    }
    // Nothing to finish, or asked twice: the default action, as if never handled.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;  // blocked in its own handler, the signal acts on return
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 both ends are argv and the list is empty; otherwise argv[0] is skipped.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool quotesReachNames() { return false; }

int openForReading(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int openForWriting(const std::string& name, bool mustCreate) {
    // There is no O_TRUNC, so old contents stay until emptyFile is called. The umask narrows 0666.
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (mustCreate ? O_EXCL : 0), 0666);
}

// Plain dup would lose the close-on-exec flag. The copy shares the file offset and any flock lock
// with the original.
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int closeFile(int fd) { return ::close(fd); }

std::int64_t readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, data, size, static_cast<off_t>(offset));
}

std::int64_t writeSome(int fd, const void* data, std::size_t size) {
    // May write fewer bytes than asked; the caller goes on from the count returned.
    return ::write(fd, data, size);
}

bool waitForRoom(int fd, int ms) {
    pollfd room{fd, POLLOUT, 0};
    // An error or hang-up also ends the wait with true, so the next write meets it. A timeout or
    // an interrupting signal gives false.
    return ::poll(&room, 1, ms) > 0;
}

bool isSeekable(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

bool statusOf(int fd, FileStatus* status) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    *status = statusFrom(st);
    return true;
}

bool statusNamed(const std::string& name, FileStatus* status) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    *status = statusFrom(st);
    return true;
}

int lockForWriting(int fd) {
    // The lock belongs to the open file, not the process: it lasts until every duplicate of the
    // descriptor is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? 1 : -1;
}

// The descriptor's offset does not move: a write after this lands where the last one ended, not at
// 0.
bool emptyFile(int fd) { return ::ftruncate(fd, 0) == 0; }

bool removeFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

NameParts splitName(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return {std::string(1, '.'), name};
    // "a/b" gives "a" and "b"; "/b" keeps the root and gives "/" and "b"; "a/" gives "a" and an
    // empty entry.
    return {name.substr(0, slash == 0 ? 1 : slash), name.substr(slash + 1)};
}

bool sameEntry(const std::string& a, const std::string& b) { return a == b; }

void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Only whole 2 MiB blocks inside the buffer are advised: start 0x300000 with size 0x500000
    // gives 0x400000 to 0x800000. A buffer holding no whole block is left alone.
    const auto begin = (start + kHuge - 1) & ~(kHuge - 1);
    const auto end = (start + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::int64_t monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

bool standardErrorIsConsole() { return ::isatty(STDERR_FILENO) != 0; }

bool standardErrorIsOpen() { return ::fcntl(STDERR_FILENO, F_GETFD) != -1; }

bool enableProgressLine() { return standardErrorIsConsole(); }

void writeStandardError(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // There is nowhere left to report a failure of standard error, so the rest of the text is
        // dropped.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void leaveOwnConsole() {}

bool windowCanBeShown() {
    // When set, this variable decides alone: "offscreen" gives false even if DISPLAY is set.
    if (isSet("QT_QPA_PLATFORM"))
        return std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") != 0;
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

void installStopHandlers(bool (*onStop)(int number)) {
    static constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // Stored before the handlers go in: a signal that found it null would end the program.
    g_onStop = onStop;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Each stop signal blocks the others while its handler runs, so onStop is not entered again by
    // a second one.
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;  // no SA_RESTART: a waiting open or write returns EINTR
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
    // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace morvane::platform
