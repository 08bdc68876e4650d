#pragma once

// The entry of the window module: the whole program with a window (or on a platform
// without one, for what needs the toolkit). The program loads the module, checks that
// it is of its own version, and calls the entry; it returns the exit status.

// The version of the program the module was built with ("1.0.0"): the program hands
// over only to a module of its own version.
extern "C" __attribute__((visibility("default"))) const char morvane_window_version[];

extern "C" __attribute__((visibility("default"))) int morvane_window_main(int argc, char** argv);
