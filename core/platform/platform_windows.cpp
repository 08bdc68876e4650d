// The Windows side of the platform layer. Descriptors are the C library's, each over a
// handle opened here with CreateFileW, so that share modes, the lock and binary writes
// are ours; reads and writes go to the handle itself (no text-mode translation).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <mutex>

#include "core/platform/platform.h"

namespace morvane::platform {
namespace {

// UTF-8 to UTF-16; false (errno EINVAL) for bytes that are not UTF-8.
bool toWide(std::string_view text, std::wstring* wide) {
    wide->clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return false;
    }
    wide->resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(), n);
    return true;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

// The errno of a Windows error, for the C library's texts ("No such file or directory").
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_PIPE_BUSY:
            return EBUSY;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        default:
            return EIO;
    }
}

template <class Result>
Result failed(Result result) {
    errno = errnoOf(::GetLastError());
    return result;
}

HANDLE handleOf(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1) errno = EBADF;
    return reinterpret_cast<HANDLE>(handle);
}

// A descriptor over `handle`, or -1 (the handle closed).
int descriptorOf(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name of the device namespace (\\.\pipe\x, \\.\COM1): opening it connects to the
// device, so it is never opened only to be looked at, and it always exists.
bool isDeviceName(std::string_view name) {
    return name.size() > 4 && (name[0] == '\\' || name[0] == '/') &&
           (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
           (name[3] == '\\' || name[3] == '/');
}

bool statusOfHandle(HANDLE handle, FileStatus* status) {
    const DWORD type = ::GetFileType(handle);
    *status = FileStatus{};
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return failed(false);
        // A pipe or a device (NUL, CON): no size, and a kind of its own for each.
        status->index = reinterpret_cast<std::uintptr_t>(handle);
        status->volume = ~std::uint64_t{0} - type;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return failed(false);
    status->kind =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
    status->size = status->kind == FileKind::Regular
                       ? (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow
                       : 0;
    status->volume = info.dwVolumeSerialNumber;
    status->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// The stop requests: the function told of them, the main thread (whose waiting write
// a request cancels), and whether that thread is in such a write now.
std::atomic<bool (*)(int)> g_onStop{nullptr};
HANDLE g_mainThread = nullptr;
std::atomic<bool> g_inWaitingWrite{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    // A service hears every user's log-off: not its own end.
    if (event == CTRL_LOGOFF_EVENT && !windowCanBeShown()) return TRUE;
    int number = 0;
    switch (event) {
        case CTRL_C_EVENT:
            number = 2;  // SIGINT
            break;
        case CTRL_BREAK_EVENT:
            number = 21;  // SIGBREAK
            break;
        case CTRL_CLOSE_EVENT:
            number = 1;  // as SIGHUP
            break;
        default:
            number = 15;  // log-off, shut-down: as SIGTERM
            break;
    }
    bool (*onStop)(int) = g_onStop.load();
    if (!onStop || !onStop(number)) {
        ::TerminateProcess(::GetCurrentProcess(), 128 + static_cast<UINT>(number));
        return TRUE;
    }
    // A write that waits for a reader is cut short, as a signal cuts it on POSIX; it
    // may only just be starting, so it is asked a few times.
    for (int i = 0; i < 20 && g_inWaitingWrite.load(); ++i) {
        if (g_mainThread) ::CancelSynchronousIo(g_mainThread);
        ::Sleep(10);
    }
    // The system ends the program as soon as this returns from these events: the run
    // is given the time it allows (5 s) to finish its row and say so.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(4500);
    return TRUE;
}

// The standard error handle, or nullptr when there is none.
HANDLE standardError() {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && ::GetConsoleMode(handle, &mode);
}

}  // namespace

std::vector<std::string> programArguments(int /*argc*/, char** /*argv*/) {
    const wchar_t* line = ::GetCommandLineW();
    std::string text = textAfterProgramName(toUtf8(line ? line : L""));
    if (text.empty()) return {};
    return {std::move(text)};
}

bool quotesReachNames() { return true; }

int openForReading(const std::string& name) {
    std::wstring wide;
    if (!toWide(name, &wide)) return -1;
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed(-1);
    return descriptorOf(handle, _O_RDONLY);
}

int openForWriting(const std::string& name, bool mustCreate) {
    std::wstring wide;
    if (!toWide(name, &wide)) return -1;
    const bool device = isDeviceName(name);
    if (device && mustCreate) {
        errno = EEXIST;
        return -1;
    }
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                        device       ? OPEN_EXISTING
                                        : mustCreate ? CREATE_NEW
                                                     : OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder is refused as access denied; say what it is, as POSIX systems do.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return -1;
        }
        ::SetLastError(error);
        return failed(-1);
    }
    return descriptorOf(handle, _O_WRONLY);
}

int duplicate(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return failed(-1);
    return descriptorOf(copy, _O_RDONLY);
}

int closeFile(int fd) { return ::_close(fd); }

std::int64_t readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // A read at an offset moves the handle's offset: it is put back. Threads that read
    // one file at offsets of their own (a reader checking its parts side by side) take
    // turns, so that none puts back an offset another has moved.
    static std::mutex turns;
    const std::lock_guard<std::mutex> turn(turns);
    LARGE_INTEGER here{};
    const bool kept = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    const BOOL ok = ::ReadFile(handle, data, want, &done, &at);
    const DWORD error = ok ? NO_ERROR : ::GetLastError();
    if (kept) ::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    if (!ok && error != ERROR_HANDLE_EOF) {
        errno = errnoOf(error);
        return -1;
    }
    return done;
}

std::int64_t writeSome(int fd, const void* data, std::size_t size) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const bool waits = ::GetFileType(handle) != FILE_TYPE_DISK;
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (waits) g_inWaitingWrite = true;
    const BOOL ok = ::WriteFile(handle, data, want, &done, nullptr);
    const DWORD error = ok ? NO_ERROR : ::GetLastError();
    if (waits) g_inWaitingWrite = false;
    if (!ok) {
        errno = errnoOf(error);
        return -1;
    }
    return done;
}

bool waitForRoom(int /*fd*/, int /*ms*/) { return false; }

bool isSeekable(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (::GetFileType(handle) == FILE_TYPE_DISK) return true;
    errno = ESPIPE;
    return false;
}

bool statusOf(int fd, FileStatus* status) {
    const HANDLE handle = handleOf(fd);
    return handle != INVALID_HANDLE_VALUE && statusOfHandle(handle, status);
}

bool statusNamed(const std::string& name, FileStatus* status) {
    std::wstring wide;
    if (!toWide(name, &wide)) return false;
    if (isDeviceName(name)) {
        // Known by its name alone: one device, one name (without case).
        *status = FileStatus{};
        status->volume = ~std::uint64_t{0};
        for (const wchar_t c : wide)
            status->index = status->index * 131 + static_cast<std::uint64_t>(::towlower(c));
        return true;
    }
    // Opened for its attributes only (folders too), following links.
    const HANDLE handle = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed(false);
    const bool ok = statusOfHandle(handle, status);
    const int saved = errno;
    ::CloseHandle(handle);
    errno = saved;
    return ok;
}

int lockForWriting(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // One byte far past any end of file: locks of other runs meet it, while reading and
    // writing the file's contents stay free.
    OVERLAPPED at{};
    at.Offset = 0xffffffffu;
    at.OffsetHigh = 0x7fffffffu;
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 1 : -1;
}

bool emptyFile(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end))
        return failed(false);
    return true;
}

bool removeFile(const std::string& name) {
    std::wstring wide;
    if (!toWide(name, &wide)) return false;
    return ::DeleteFileW(wide.c_str()) || failed(false);
}

NameParts splitName(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    if (slash == std::string::npos) {
        // "C:x" is x in the current folder of drive C.
        if (name.size() >= 2 && name[1] == ':') return {name.substr(0, 2), name.substr(2)};
        return {std::string(1, '.'), name};
    }
    std::string folder = name.substr(0, slash);
    // The root of a drive or of the current drive keeps its separator.
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':'))
        folder = name.substr(0, slash + 1);
    return {std::move(folder), name.substr(slash + 1)};
}

bool sameEntry(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::wstring wa, wb;
    if (!toWide(a, &wa) || !toWide(b, &wb)) return false;
    return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                  static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

void adviseHugePages(void* /*data*/, std::size_t /*size*/) {}

std::int64_t monotonicMs() { return static_cast<std::int64_t>(::GetTickCount64()); }

bool standardErrorIsConsole() { return isConsole(standardError()); }

bool standardErrorIsOpen() {
    const HANDLE handle = standardError();
    if (!handle) return false;
    if (isConsole(handle)) return true;
    const DWORD type = ::GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

bool enableProgressLine() {
    const HANDLE handle = standardError();
    DWORD mode = 0;
    if (!handle || !::GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void writeStandardError(std::string_view text) {
    const HANDLE handle = standardError();
    if (!handle || text.empty()) return;
    if (isConsole(handle)) {
        // The console shows UTF-16 whatever its code page.
        std::wstring wide;
        if (!toWide(text, &wide)) wide.assign(text.begin(), text.end());
        DWORD done = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        DWORD done = 0;
        if (!::WriteFile(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &done,
                         nullptr) ||
            done == 0)
            return;
        at += done;
    }
}

// True under Wine, where a console of the program's own is the terminal Wine was
// started from, not a window made for it.
static bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void leaveOwnConsole() {
    DWORD processes[2] = {};
    if (::GetConsoleWindow() == nullptr || ::GetConsoleProcessList(processes, 2) != 1) return;
    if (underWine()) return;
    // Standard handles that were the console's lead nowhere once it is gone.
    constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    bool wasConsole[3] = {};
    for (int i = 0; i < 3; ++i) {
        DWORD mode = 0;
        const HANDLE handle = ::GetStdHandle(kStandard[i]);
        wasConsole[i] = handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
    }
    if (!::FreeConsole()) return;
    for (int i = 0; i < 3; ++i)
        if (wasConsole[i]) ::SetStdHandle(kStandard[i], nullptr);
}

bool windowCanBeShown() {
    // A service's window station is not visible: nothing can be shown there.
    HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void installStopHandlers(bool (*onStop)(int number)) {
    g_onStop = onStop;
    if (!g_mainThread) {
        const HANDLE process = ::GetCurrentProcess();
        ::DuplicateHandle(process, ::GetCurrentThread(), process, &g_mainThread, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
    }
    // Ctrl-C is taken even where the starter turned it off (a new process group), as
    // SIGINT is on POSIX systems.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace morvane::platform
