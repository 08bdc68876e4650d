#pragma once

// The error report of the program with its Windows window: one line "morvane: <message>"
// on standard error where there is a console (or a file, a pipe) to write to, and
// otherwise a message box (caption "MORVANE") that the user dismisses.

#include <windows.h>

#include "core/base/report.h"

namespace morvane {

// True when standard error leads somewhere: a console, a file, a pipe. Not so for a
// program started from Explorer, whose standard handles are none, or one that left its
// console.
bool standardErrorPresent();

class MessageBoxReport final : public ErrorReport {
public:
    // The box's owner; may be null.
    explicit MessageBoxReport(HWND owner = nullptr) : m_owner(owner) {}
    void error(const std::string& message) override;

private:
    HWND m_owner;
};

}  // namespace morvane
