#pragma once

// Where the program shows itself, and keeping the toolkit quiet.

namespace morvane {

// Call before the application object exists. With no display (neither DISPLAY nor
// WAYLAND_DISPLAY set) and QT_QPA_PLATFORM unset, selects Qt's offscreen platform so
// that conversions work from scripts and servers; with a display set, offscreen is
// the fallback when it cannot be reached. Silences every message of the
// toolkit and of the libraries under it: from here on, standard error carries only
// what writeStandardError() writes.
void prepareDisplay();

// True when the program runs offscreen because there is no display (none set, or the
// one set cannot be reached), not because QT_QPA_PLATFORM asked for it. Needs the
// application object.
bool headlessByDefault();

// True when the application runs on a platform that shows windows to a user (not
// offscreen or minimal). Needs the application object.
bool hasRealDisplay();

// Writes `line` and a line end to the program's standard error.
void writeStandardError(const char* line);

}  // namespace morvane
