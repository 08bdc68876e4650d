#include "window/error_report.h"

#include <QMessageBox>

#include "window/display.h"
#include "window/text_names.h"

namespace morvane {
namespace {
MessageBoxPolicy g_policy = MessageBoxPolicy::RealDisplayOnly;
}

void setMessageBoxPolicy(MessageBoxPolicy policy) { g_policy = policy; }

void MessageBoxReport::error(const std::string& message) {
    writeLine(message);
    const bool box = g_policy == MessageBoxPolicy::Always ||
                     (g_policy == MessageBoxPolicy::RealDisplayOnly && hasRealDisplay());
    if (box) QMessageBox::critical(m_parent, QStringLiteral("MORVANE"), nameFromBytes(message));
}

}  // namespace morvane
