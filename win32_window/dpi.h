#pragma once

// Dots per inch. The program is per-monitor aware (version 2) where Windows offers it
// (Windows 10 1703 on), system aware before that: Windows never stretches the window's
// bitmap, so text stays sharp, and the window scales its 96-dpi layout itself. The
// functions of newer versions are looked up at run time, so that the program starts on
// older ones.

#include <windows.h>

namespace morvane {

// Call before the first window is made.
void chooseDpiAwareness();

// The dots per inch the window is shown at; the system's before it exists.
int dpiOfWindow(HWND window);

// `pixels` at 96 dots per inch, at `dpi`.
inline int scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

// AdjustWindowRectEx at `dpi`: the frame's size for that density.
void adjustWindowRect(RECT* rect, DWORD style, DWORD exStyle, int dpi);

}  // namespace morvane
