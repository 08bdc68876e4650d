#pragma once

// The program with its native Windows window (user32 and gdi32, no toolkit): the form
// morvane_frm on the core's Form, shown on the desktop, the start-up sequence on its
// first activation, the window's messages handled once per row during a run.

#include <string>
#include <vector>

namespace morvane {

// Runs the whole program with the window and returns its exit status (ExitStatus,
// core/startup/startup_sequence.h). `arguments` are what the start-up sequence takes:
// on Windows one argument, the command line's text after the program's name, as
// UTF-8. Closing the window during a run stops it (status 3); the idle window (no
// names) stays until it is closed (status 0). Where no window can be made (no
// desktop: a service, no display), a command line that converts runs without a
// window (runWithoutWindow, core/startup/headless_run.h) and an idle one reports the
// usage line with status 1. Errors go to standard error, and into a message box only
// when there is no console to write to. ForeignFormat (core/pictures/readers/picture_loader.h)
// never leaves: a picture no reader of the core takes is "not a picture".
int runWin32Window(const std::vector<std::string>& arguments);

}  // namespace morvane
