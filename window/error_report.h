#pragma once

// The error report of a program with a window: one line "morvane: <message>" on
// standard error and, where the program has a real display, a message box (caption
// "MORVANE") that the user dismisses.

#include "core/base/report.h"

class QWidget;

namespace morvane {

enum class MessageBoxPolicy {
    RealDisplayOnly,  // the default: never a modal box without a display
    Always,           // for tests that dismiss the box themselves
    Never,
};
void setMessageBoxPolicy(MessageBoxPolicy policy);

class MessageBoxReport final : public ErrorReport {
public:
    // The box's parent; may be null.
    explicit MessageBoxReport(QWidget* parent = nullptr) : m_parent(parent) {}
    void error(const std::string& message) override;

private:
    QWidget* m_parent;
};

}  // namespace morvane
