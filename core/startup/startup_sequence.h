#pragma once

// The start-up sequence: runs on the window's first activation (or at once, when no
// window is shown). Cuts the three names from the command line into the name fields,
// reads them back, and converts when the image exists. Returns the status the program
// ends with, or nothing when the command line is empty and the window stays idle
// until the user closes it.

#include <optional>
#include <string>
#include <vector>

#include "core/base/report.h"
#include "core/startup/form.h"

namespace morvane {

enum ExitStatus : int {
    ExitConverted = 0,     // a conversion ran to its end (also: the idle window was closed)
    ExitFailed = 1,        // an error was reported
    ExitImageMissing = 2,  // the image does not exist; nothing written
    ExitCancelled = 3,     // the window was closed during the run; files left incomplete
    ExitSignalBase = 128,  // + the signal's number: a signal stopped the run
};

// `arguments` are the program's arguments without its name: options, then the names
// (core/startup/command_line.h); --depth=16 converts at full depth, and a form that
// shows no picture has it loaded without its colours (LoadOptions). Errors go to `report`,
// running out of memory too ("<image>: out of memory", or "out of memory" outside the
// conversion). ForeignFormat (core/pictures/readers/picture_loader.h) passes through, before
// any output file is opened.
std::optional<int> runStartupSequence(Form& form, const std::vector<std::string>& arguments,
                                      ErrorReport& report);

// The usage line shown when there is nothing to convert and no display to stay on.
std::string usageText();

}  // namespace morvane
