#pragma once

// The one error type of the program. Every failure of a platform service (a picture
// that cannot be loaded, a file that cannot be created or written, an invalid
// argument, an arithmetic overflow) is thrown as an Error whose message names the
// file concerned and gives the reason, e.g. "cannot create out.inc: Permission denied".
// The report ("morvane: " + message) is made in one place, platform/error_report.h.

#include <exception>

#include <QByteArray>
#include <QString>

namespace morvane {

class Error : public std::exception {
public:
    explicit Error(QString message);
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Thrown by DoEvents when the user closed the window during a run.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "conversion cancelled"; }
};

// The text of errno value `err` ("Permission denied").
QString systemReason(int err);

// A file name as shown in messages: the name itself, or "''" when it is empty.
QString displayName(const QString& name);

// Converts a size or coordinate to the run's 16-bit integer; throws
// Error("overflow: <what> <value> does not fit in 16 bits") outside -32768 ... 32767.
[[noreturn]] void throwInt16Overflow(long long value, const char* what);
inline short toInt16(long long value, const char* what) {
    if (value < -32768 || value > 32767) throwInt16Overflow(value, what);
    return static_cast<short>(value);
}

}  // namespace morvane
