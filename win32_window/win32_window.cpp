#include "win32_window/win32_window.h"

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/base/report.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/startup/command_line.h"
#include "core/startup/headless_run.h"
#include "core/startup/startup_sequence.h"
#include "win32_window/dpi.h"
#include "win32_window/error_report.h"
#include "win32_window/morvane_frm.h"

namespace morvane {
namespace {

// No toolkit reads other formats on Windows: a file no reader of the core takes is not a
// picture.
Picture refuseForeign(int /*fd*/, const std::string& name) {
    throw fileError(name, "not a picture");
}

// The core's hooks for as long as the program runs: the reader of other formats, and
// the event pump while there is a window; reset on every way out.
class CoreHooks {
public:
    CoreHooks() { setForeignReader(refuseForeign); }
    ~CoreHooks() {
        setEventPump(nullptr);
        setForeignReader(nullptr);
    }
    CoreHooks(const CoreHooks&) = delete;
    CoreHooks& operator=(const CoreHooks&) = delete;
};

}  // namespace

int runWin32Window(const std::vector<std::string>& arguments) {
    installSignalHandlers();
    const CoreHooks hooks;
    chooseDpiAwareness();

    morvane_frm frm;
    if (!frm.create()) {
        // No desktop to show a window on: the run goes on without one.
        if (parseCommandLine(commandLineText(arguments)).idle) {
            ErrorReport::writeLine(usageText());  // there would be no window to close
            return ExitFailed;
        }
        return runWithoutWindow(arguments);
    }
    Win32Form form(frm);
    MessageBoxReport report(frm.hwnd());
    FormEventPump pump(frm);
    setEventPump(&pump);
    frm.show();

    MSG message;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);  // the idle window was closed
        if (got < 0) return ExitFailed;
        if (message.hwnd == frm.hwnd() && message.message == morvane_frm::kStartMessage) {
            // The window goes when the program ends, without further events.
            if (const auto status = runStartupSequence(form, arguments, report)) return *status;
            continue;
        }
        dispatchMessage(frm, message);
    }
}

}  // namespace morvane
