#pragma once

// The window module: everything that needs the window toolkit, in a shared library of
// its own that the program loads only when it shows a window (or reads a picture that
// only the toolkit's image plugins read). It is looked for beside the program (the
// build tree), then where the package installs it.

namespace morvane {

// Loads the module and hands the whole program over to it: returns the exit status
// of morvane_window_main(argc, argv). When the module cannot be loaded, reports why
// on standard error and returns 1.
int runWindowModule(int argc, char** argv);

}  // namespace morvane
