#pragma once

// The error report of the program with its Windows window: one line "morvane: <message>"
// on standard error where it leads somewhere (a console, a file, a pipe), and otherwise
// (started from Explorer, or the program left its console) a message box, caption
// "MORVANE", that the user dismisses.

#include <windows.h>

#include "core/base/report.h"

namespace morvane {

class MessageBoxReport final : public ErrorReport {
public:
    // The box's owner; may be null.
    explicit MessageBoxReport(HWND owner = nullptr) : m_owner(owner) {}
    void error(const std::string& message) override;

private:
    HWND m_owner;
};

}  // namespace morvane
