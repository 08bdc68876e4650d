#pragma once

// The start-up sequence: runs on the window's first activation. Cuts the three names
// from the command line into the name fields, reads them back, and converts when the
// image exists. Returns the status the program ends with, or nothing when the command
// line is empty and the window stays idle until the user closes it.

#include <optional>

#include <QString>

namespace morvane {

class morvane_frm;

enum ExitStatus : int {
    ExitConverted = 0,     // a conversion ran to its end (also: the idle window was closed)
    ExitFailed = 1,        // an error was reported
    ExitImageMissing = 2,  // the image does not exist; nothing written, no message
    ExitCancelled = 3,     // the window was closed during the run; files left incomplete
};

std::optional<int> runStartupSequence(morvane_frm& form, const QString& commandLine);

// The usage line shown when there is nothing to convert and no display to stay on.
QString usageText();

}  // namespace morvane
