#include "window/display.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QtGlobal>

#include "core/base/error.h"
#include "core/base/report.h"
#include "core/conversion/convert_bitmap.h"

namespace morvane {
namespace {

std::thread::id g_mainThread;   // the thread that prepared the display, and runs the window
bool g_choseOffscreen = false;  // we picked offscreen as the only platform or the fallback
QString g_lastPlatformWarning;  // why a platform plugin could not start, if it said so

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Only the main thread runs the conversion, so only it may close the run's files.
bool onMainThread() { return std::this_thread::get_id() == g_mainThread; }

[[noreturn]] void displayWentAway() {
    const char* display = std::getenv("DISPLAY");
    endProgramAtOnce(std::string("lost the connection to the display") +
                     (display ? std::string(" ") + display : ""));
}

// The toolkit's messages are not for users, with two exceptions: when no platform can
// be started the toolkit would end the program, and when the X connection breaks it
// would exit; in both cases the user learns why, in one line.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && context.category &&
        QByteArray(context.category).startsWith("qt.qpa"))
        g_lastPlatformWarning = message.trimmed();
    if (type == QtWarningMsg && onMainThread() &&
        message.startsWith(QLatin1String("The X11 connection broke")))
        displayWentAway();
    if (type != QtFatalMsg) return;
    const QString reason = g_lastPlatformWarning.isEmpty()
                               ? message.section(QLatin1Char('\n'), 0, 0).trimmed()
                               : g_lastPlatformWarning;
    ErrorReport::writeLine(QStringLiteral("cannot start the window system (QT_QPA_PLATFORM=%1): %2")
                               .arg(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")), reason)
                               .toStdString());
    std::_Exit(1);
}

// The X client library exits when this returns. Off the main thread, the thread waits
// instead: the main thread finds the same broken connection at its next event pump.
int onXlibIoError(void*) {
    if (!onMainThread())
        for (;;) ::pause();
    displayWentAway();
}

// The toolkit looks in the session's runtime folder (XDG_RUNTIME_DIR) before it starts
// a platform. A session without one (xvfb-run, cron, su) gets a warning and the folder
// the toolkit then uses, TMPDIR/runtime-<user>; the program names that same folder
// itself, made as the toolkit makes it (mode 0700). A folder there that is not the
// user's own is left to the toolkit, which warns about it.
void nameRuntimeFolder() {
    if (isSet("XDG_RUNTIME_DIR")) return;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    const uid_t user = ::geteuid();
    const std::string userName =
        ::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found
            ? std::string(found->pw_name)
            : std::to_string(user);
    std::string folder = isSet("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/runtime-" + userName;
    ::mkdir(folder.c_str(), 0700);  // or there already
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
        (st.st_mode & 07777) == 0700)
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// The font configuration as the user sees it: fontconfig reads it when first asked and
// writes what is wrong with it to standard error itself, a line each. It is asked here,
// before the toolkit asks, with standard error sent to a file of ours for that call
// only; what fontconfig said becomes one line of the program's.
void readFontConfiguration() {
    // Loaded with the toolkit, which uses it for its fonts.
    void* library = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    const auto init = reinterpret_cast<int (*)()>(::dlsym(library, "FcInit"));
    const int held = ::memfd_create("fontconfig", MFD_CLOEXEC);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (init && held >= 0 && saved >= 0) {
        std::fflush(stderr);
        ::dup2(held, STDERR_FILENO);
        init();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        char said[1024];
        const ssize_t n = ::pread(held, said, sizeof said, 0);
        std::string line;
        for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
            std::size_t end = std::string_view(said, static_cast<std::size_t>(n)).find('\n', at);
            if (end == std::string_view::npos) end = static_cast<std::size_t>(n);
            std::string_view part(said + at, end - at);
            for (const std::string_view prefix : {"Fontconfig error: ", "Fontconfig warning: "})
                if (part.starts_with(prefix)) part.remove_prefix(prefix.size());
            if (!part.empty()) line += (line.empty() ? "" : "; ") + displayName(part);
            at = end + 1;
        }
        if (!line.empty()) ErrorReport::writeLine("font configuration: " + line);
    }
    if (saved >= 0) ::close(saved);
    if (held >= 0) ::close(held);
    ::dlclose(library);
}

}  // namespace

void prepareDisplay() {
    g_mainThread = std::this_thread::get_id();
    nameRuntimeFolder();
    readFontConfiguration();
    if (!isSet("QT_QPA_PLATFORM")) {
        // A display that cannot be reached falls back to offscreen instead of aborting.
        const char* platforms = isSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen"
                                : isSet("DISPLAY")       ? "xcb;offscreen"
                                                         : "offscreen";
        ::setenv("QT_QPA_PLATFORM", platforms, 1);
        g_choseOffscreen = true;
    }
    qInstallMessageHandler(handleMessage);
}

void watchDisplayConnection() {
    // The X client library is there only when the xcb platform loaded it.
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler")))
        set(onXlibIoError);
}

bool headlessByDefault() {
    return g_choseOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen");
}

bool hasRealDisplay() {
    const QString name = QGuiApplication::platformName();
    return !name.isEmpty() && name != QLatin1String("offscreen") &&
           name != QLatin1String("minimal");
}

}  // namespace morvane
