#include "window/error_report.h"

#include <QMessageBox>

#include <unistd.h>

#include "window/display.h"
#include "window/text_names.h"

namespace morvane {
namespace {
MessageBoxPolicy g_policy = MessageBoxPolicy::RealDisplayOnly;
}

void setMessageBoxPolicy(MessageBoxPolicy policy) { g_policy = policy; }

void MessageBoxReport::error(const std::string& message) {
    writeLine(message);
    // At a terminal the line is read there; elsewhere, on a real display, a box shows it.
    const bool unread = hasRealDisplay() && !::isatty(STDERR_FILENO);
    const bool box = g_policy == MessageBoxPolicy::Always ||
                     (g_policy == MessageBoxPolicy::RealDisplayOnly && unread);
    if (box) QMessageBox::critical(m_parent, QStringLiteral("MORVANE"), nameFromBytes(message));
}

}  // namespace morvane
