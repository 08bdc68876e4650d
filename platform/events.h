#pragma once

// The event pump of the conversion run and its cancellation.

namespace morvane {

// Lets the application handle all pending events (repaints, input), then returns.
// Throws Cancelled when a cancellation was requested (the window was closed during
// the run); the request is cleared as it is thrown. Without an application object it
// only checks for cancellation.
void DoEvents();

// Asks the running conversion to stop at its next event pump.
void requestCancel();
bool cancelRequested();

}  // namespace morvane
