/*
 * Writes an error to standard error first and then, as the policy in g_policy allows, shows it in
 * a modal box.
 */
#include "platform/error_report.h"

#include <QMessageBox>

#include "platform/display.h"
#include "platform/file_name.h"

namespace morvane {
namespace {
MessageBoxPolicy g_policy = MessageBoxPolicy::RealDisplayOnly;
}

void setMessageBoxPolicy(MessageBoxPolicy policy) { g_policy = policy; }

void reportNote(const QString& message) {
    writeStandardError(nameToBytes(QStringLiteral("morvane: %1").arg(message)).constData());
}

void reportError(const QString& message, QWidget* parent) {
    reportNote(message);
    // hasRealDisplay() is asked only under RealDisplayOnly, so Always and Never decide without
    // consulting the platform.
    const bool box = g_policy == MessageBoxPolicy::Always ||
                     (g_policy == MessageBoxPolicy::RealDisplayOnly && hasRealDisplay());
    if (box) QMessageBox::critical(parent, QStringLiteral("MORVANE"), message);
}

}  // namespace morvane
