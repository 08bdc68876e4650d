#include "core/base/events.h"

#include <cerrno>
#include <csignal>

#include "core/base/error.h"

namespace morvane {
namespace {

EventPump* g_pump = nullptr;
bool g_cancelRequested = false;  // the run and the window share one thread
volatile std::sig_atomic_t g_outputsOpen = 0;
volatile std::sig_atomic_t g_pendingSignal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    if (g_outputsOpen && g_pendingSignal == 0) {
        g_pendingSignal = signal;
        errno = savedErrno;
        return;
    }
    // Nothing to finish, or asked twice: the default action, as if never handled.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;  // blocked in its own handler, the signal acts on return
}

}  // namespace

void setEventPump(EventPump* pump) { g_pump = pump; }

void DoEvents() {
    if (g_pump) g_pump->pump();
    if (const int signal = g_pendingSignal) throw Interrupted(signal);
    if (g_cancelRequested) {
        g_cancelRequested = false;
        throw Cancelled();
    }
}

int pendingSignal() { return g_pendingSignal; }

void requestCancel() { g_cancelRequested = true; }
bool cancelRequested() { return g_cancelRequested; }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;  // no SA_RESTART: a waiting open or write returns EINTR
    for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

OutputsOpen::OutputsOpen() {
    g_pendingSignal = 0;
    g_outputsOpen = 1;
}

OutputsOpen::~OutputsOpen() { g_outputsOpen = 0; }

}  // namespace morvane
