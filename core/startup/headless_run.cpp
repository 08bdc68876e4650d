/*
 * Decides from the arguments, then the display, whether to go windowless, and runs the start-up
 * sequence on local objects, with the progress sink registered only for that run.
 */
#include "core/startup/headless_run.h"

#include "core/base/events.h"
#include "core/base/report.h"
#include "core/platform/platform.h"
#include "core/startup/command_line.h"
#include "core/startup/form.h"
#include "core/startup/startup_sequence.h"
#include "core/startup/terminal_progress.h"

namespace morvane {
namespace {

// Resets the run's progress when the run ends, whichever way.
class ProgressInstalled {
public:
    explicit ProgressInstalled(RunProgress* progress) { setRunProgress(progress); }
    ~ProgressInstalled() { setRunProgress(nullptr); }
    ProgressInstalled(const ProgressInstalled&) = delete;
    ProgressInstalled& operator=(const ProgressInstalled&) = delete;
};

}  // namespace

bool noWindowWillBeShown(const std::vector<std::string>& arguments) {
    // An accepted line with too few names, such as "a.bmp b.csv", answers false whatever the
    // display.
    if (argumentError(arguments).empty() &&
        !parseCommandLine(commandLineText(arguments)).complete())
        return false;
    return !platform::windowCanBeShown();
}

int runWithoutWindow(const std::vector<std::string>& arguments) {
    installSignalHandlers();
    TerminalProgress terminal(coarseMonotonicMs);
    // Declared after terminal, so destroyed first: the pointer is reset while its target still
    // exists.
    const ProgressInstalled progress(platform::enableProgressLine() ? &terminal : nullptr);
    StandardErrorReport report;
    HeadlessForm form;
    // An empty result means an idle command line, which ends with status 0.
    return runStartupSequence(form, arguments, report).value_or(ExitConverted);
}

}  // namespace morvane
