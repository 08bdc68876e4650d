#include "core/base/events.h"

#include <atomic>

#include "core/base/error.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

EventPump* g_pump = nullptr;
bool g_cancelRequested = false;  // the run and the window share one thread
// Set from a signal handler, or on Windows from the console's own thread.
std::atomic<bool> g_outputsOpen{false};
std::atomic<int> g_pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// True when the run will stop by itself: outputs are open and nothing was noted yet.
bool onStopRequest(int signal) {
    int none = 0;
    return g_outputsOpen.load() && g_pendingSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void setEventPump(EventPump* pump) { g_pump = pump; }

void DoEvents() {
    if (g_pump) g_pump->pump();
    if (const int signal = g_pendingSignal.load()) throw Interrupted(signal);
    if (g_cancelRequested) {
        g_cancelRequested = false;
        throw Cancelled();
    }
}

int pendingSignal() { return g_pendingSignal.load(); }

void requestCancel() { g_cancelRequested = true; }
bool cancelRequested() { return g_cancelRequested; }

void installSignalHandlers() { platform::installStopHandlers(onStopRequest); }

OutputsOpen::OutputsOpen() {
    g_pendingSignal = 0;
    g_outputsOpen = true;
}

OutputsOpen::~OutputsOpen() { g_outputsOpen = false; }

}  // namespace morvane
