#include "platform/display.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QtGlobal>

namespace morvane {
namespace {

bool g_choseOffscreen = false;  // we picked offscreen as the only platform or the fallback
int g_stderr = STDERR_FILENO;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

QString g_lastPlatformWarning;  // why a platform plugin could not start, if it said so

// The toolkit's messages are not for users, with one exception: when no platform can
// be started the toolkit ends the program, and the user learns why, in one line, with
// the status of any failure.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && context.category && QByteArray(context.category).startsWith("qt.qpa"))
        g_lastPlatformWarning = message.trimmed();
    if (type != QtFatalMsg) return;
    const QString reason =
        g_lastPlatformWarning.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0).trimmed() : g_lastPlatformWarning;
    const QByteArray line =
        QStringLiteral("morvane: cannot start the window system (QT_QPA_PLATFORM=%1): %2")
            .arg(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")), reason)
            .toUtf8();
    writeStandardError(line.constData());
    std::_Exit(1);
}

}  // namespace

void prepareDisplay() {
    if (!isSet("QT_QPA_PLATFORM")) {
        // A display that cannot be reached falls back to offscreen instead of aborting.
        const char* platforms = isSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen"
                                : isSet("DISPLAY")       ? "xcb;offscreen"
                                                         : "offscreen";
        ::setenv("QT_QPA_PLATFORM", platforms, 1);
        g_choseOffscreen = true;
    }
    qInstallMessageHandler(handleMessage);
    // Libraries under the toolkit (font configuration, the X client library) write to
    // file descriptor 2 themselves; our reports keep a descriptor of their own.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0 && ::dup2(null, STDERR_FILENO) >= 0) g_stderr = saved;
    if (null >= 0) ::close(null);
}

bool headlessByDefault() {
    return g_choseOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen");
}

bool hasRealDisplay() {
    const QString name = QGuiApplication::platformName();
    return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void writeStandardError(const char* line) {
    const std::size_t size = std::strlen(line);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(g_stderr, line + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    [[maybe_unused]] const ssize_t n = ::write(g_stderr, "\n", 1);
}

}  // namespace morvane
