#pragma once

// The error report of a program with a window: one line "morvane: <message>" on
// standard error and, where the program has a real display and nobody reads that line
// (standard error is not a terminal: started from a desktop, say), a message box
// (caption "MORVANE") that the user dismisses. At a terminal the line is the report,
// so a loop of runs in a terminal never waits for a click.

#include "core/base/report.h"

class QWidget;

namespace morvane {

enum class MessageBoxPolicy {
    RealDisplayOnly,  // the default: a box only on a real display, standard error no terminal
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
