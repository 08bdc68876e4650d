#include "platform/events.h"

#include <QCoreApplication>

#include "platform/error.h"

namespace morvane {
namespace {
bool g_cancelRequested = false;  // the run and the window share one thread
}

void DoEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (g_cancelRequested) {
        g_cancelRequested = false;
        throw Cancelled();
    }
}

void requestCancel() { g_cancelRequested = true; }
bool cancelRequested() { return g_cancelRequested; }

}  // namespace morvane
