#pragma once

// The standard report of an error that ends the program: one line "morvane: <message>"
// on standard error, and, where a window shows it, a message box that the user
// dismisses. Standard error carries the program's own lines and nothing else.

#include <string>
#include <string_view>

namespace morvane {

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    // Reports an error; returns once the user has seen it (the box, if any, dismissed).
    virtual void error(const std::string& message) = 0;
    // A line on standard error, without a box: what ended a run that was stopped.
    virtual void note(const std::string& message) { writeLine(message); }

    // Writes "morvane: <message>" and a line end to standard error, in one write; a
    // control character in the message is escaped (escapeControls), so it is one line.
    static void writeLine(std::string_view message);
    // Writes `text` to standard error as it is (to a Windows console as UTF-16).
    static void writeRaw(std::string_view text);
};

// The report of a program without a window: standard error only.
class StandardErrorReport final : public ErrorReport {
public:
    void error(const std::string& message) override { writeLine(message); }
};

}  // namespace morvane
