#include "window/window_main.h"

#include <string>
#include <vector>

#include <QApplication>

#include "core/base/events.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/startup/command_line.h"
#include "core/startup/startup_sequence.h"
#include "window/display.h"
#include "window/error_report.h"
#include "window/morvane_frm.h"
#include "window/qt_image_bridge.h"

namespace {

// DoEvents lets the window repaint and take input.
class QtEventPump final : public morvane::EventPump {
public:
    void pump() override { QCoreApplication::processEvents(); }
};

// The core's hooks into the window for as long as it lives: the pump and the reader
// of the formats only Qt reads are reset on every way out.
class WindowHooks {
public:
    explicit WindowHooks(morvane::EventPump& pump) {
        morvane::setForeignReader(morvane::readWithQt);
        morvane::setEventPump(&pump);
    }
    ~WindowHooks() {
        morvane::setEventPump(nullptr);
        morvane::setForeignReader(nullptr);
    }
    WindowHooks(const WindowHooks&) = delete;
    WindowHooks& operator=(const WindowHooks&) = delete;
};

}  // namespace

const char morvane_window_version[] = MORVANE_VERSION;

int morvane_window_main(int argc, char** argv) {
    using namespace morvane;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    installSignalHandlers();
    prepareDisplay();
    // The toolkit gets none of the arguments: they are all names.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication app(toolkitArgc, toolkitArgv);
    watchDisplayConnection();
    QtEventPump pump;
    const WindowHooks hooks(pump);

    if (argumentError(arguments).empty() && parseCommandLine(commandLineText(arguments)).idle &&
        headlessByDefault()) {
        // No display and nothing to convert: there would be no window to close.
        ErrorReport::writeLine(usageText());
        return ExitFailed;
    }

    morvane_frm frm;
    WindowForm form(frm);
    MessageBoxReport report(&frm);
    QObject::connect(&frm, &morvane_frm::firstActivated, &frm, [&] {
        if (const auto status = runStartupSequence(form, arguments, report)) {
            frm.hide();
            QCoreApplication::exit(*status);
        }
    });
    frm.show();
    return QApplication::exec();
}
