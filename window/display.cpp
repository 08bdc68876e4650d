#include "window/display.h"

#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QtGlobal>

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

}  // namespace

void prepareDisplay() {
    g_mainThread = std::this_thread::get_id();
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
