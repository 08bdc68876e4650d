#pragma once

// The event pump of the conversion run, its cancellation, and the signals that stop a
// run. Everything runs on one thread; the pump is the only place where a run lets
// anything else happen.

namespace morvane {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles the pending events of the window (repaints, input) and returns.
    virtual void pump() = 0;
};

// The pump DoEvents calls; none (nullptr) when there is no window. Not owned: it must
// outlive its use or be reset.
void setEventPump(EventPump* pump);

// Lets the window handle all pending events, then returns. Throws Interrupted when
// SIGINT, SIGTERM or SIGHUP arrived while outputs were open, and Cancelled when a
// cancellation was requested (the window was closed during the run); the request is
// cleared as it is thrown.
void DoEvents();

// Asks the running conversion to stop at its next event pump.
void requestCancel();
bool cancelRequested();

// SIGINT, SIGTERM and SIGHUP end the program by their default action, except while
// an OutputsOpen lives: then the signal is noted and the run stops at its next event
// pump. A second signal while one is noted ends the program at once. System calls
// are not restarted after these signals, so that an open or a write that waits (a FIFO
// without a reader, a pipe nobody drains) returns and can stop the run too. SIGPIPE
// is ignored, so that a write to a pipe nobody reads is an error of that write. On
// Windows the console's events act so, numbered as signals: Ctrl-C 2, Ctrl-Break 21,
// the console closed 1, log-off or shut-down 15 (core/platform/platform.h).
void installSignalHandlers();

// The signal noted while outputs are open, or 0.
int pendingSignal();

// Marks the time in which a run holds output files open.
class OutputsOpen {
public:
    OutputsOpen();
    ~OutputsOpen();
    OutputsOpen(const OutputsOpen&) = delete;
    OutputsOpen& operator=(const OutputsOpen&) = delete;
};

}  // namespace morvane
