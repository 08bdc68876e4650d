#pragma once

// The entry of the window module: the whole program with a window (or on a platform
// without one, for what needs the toolkit). The program loads the module and calls
// this; it returns the exit status.

extern "C" __attribute__((visibility("default"))) int morvane_window_main(int argc, char** argv);
