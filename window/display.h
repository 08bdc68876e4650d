#pragma once

// Where the window shows itself, keeping the toolkit quiet, and a display that goes
// away.

namespace morvane {

// Call before the application object exists. With no display (neither DISPLAY nor
// WAYLAND_DISPLAY set) and QT_QPA_PLATFORM unset, selects Qt's offscreen platform so
// that conversions work from scripts and servers; with a display set, offscreen is
// the fallback when it cannot be reached. Drops every message of the toolkit (standard
// error stays the program's own), except that a platform that cannot start is reported
// in one line with status 1, and a display connection that breaks ends the program
// through endProgramAtOnce (core/conversion/convert_bitmap.h), which closes the files
// of a run in progress and says so. Leaves the toolkit nothing to warn about in a
// session without a runtime folder (XDG_RUNTIME_DIR unset: it names the one the toolkit
// would use), and reads the font configuration before the toolkit does, so that what
// fontconfig says about it is one line, "font configuration: <what it said>".
void prepareDisplay();

// True when the program runs offscreen because there is no display (none set, or the
// one set cannot be reached), not because QT_QPA_PLATFORM asked for it. Needs the
// application object.
bool headlessByDefault();

// True when the application runs on a platform that shows windows to a user (not
// offscreen or minimal). Needs the application object.
bool hasRealDisplay();

// Once the application object exists: a broken connection found by the X client
// library (which would print its own message and exit) ends the program the same way.
// Only the main thread (the one that called prepareDisplay) ends it; another thread
// that finds the connection broken waits for the main thread to find it too.
void watchDisplayConnection();

}  // namespace morvane
