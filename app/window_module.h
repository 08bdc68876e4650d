#pragma once

// The window module: everything that needs the window toolkit, in a shared library of
// its own that the program loads only when it shows a window (or reads a picture that
// only the toolkit's image plugins read). It is looked for beside the program (the
// build tree), then where the package installs it, and is used only when it is of the
// program's own version (window/window_main.h).

namespace morvane {

// Loads the module and hands the whole program over to it: returns the exit status
// of morvane_window_main(argc, argv). When the module cannot be loaded (missing, of
// another version, or its libraries missing), a run the core can do alone goes on
// without a window after the line "cannot load the window module: <why>; converting
// without a window"; any other run (the idle window, a picture only the toolkit reads)
// reports "cannot load the window module: <why>" and returns 1.
int runWindowModule(int argc, char** argv);

}  // namespace morvane
