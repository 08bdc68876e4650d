#pragma once

// The program when no window will be shown: the start-up sequence on a HeadlessForm,
// errors on standard error, signals stopping the run after its current row, and a
// progress line when standard error is a terminal. No window toolkit is loaded.
// On Windows `arguments` is the one command-line text (core/platform/platform.h).

#include <string>
#include <vector>

namespace morvane {

// True when no window will be shown: the command line gives three or more names or is
// refused (argumentError), and no window can be shown (platform::windowCanBeShown: on
// POSIX systems QT_QPA_PLATFORM is "offscreen", or it is unset and neither DISPLAY nor
// WAYLAND_DISPLAY is set; on Windows the desktop is not visible, a service's). `arguments` are the
// program's arguments without its name.
bool noWindowWillBeShown(const std::vector<std::string>& arguments);

// Runs the program without a window; returns its exit status. Throws ForeignFormat
// (core/pictures/readers/picture_loader.h) for a picture that only the window module reads,
// before any output file is opened.
int runWithoutWindow(const std::vector<std::string>& arguments);

}  // namespace morvane
