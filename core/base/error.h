#pragma once

// The errors of the program. Every failure of a service the conversion uses (a picture
// that cannot be loaded, a file that cannot be created or written, an invalid
// argument, an arithmetic overflow) is thrown as an Error whose message names the
// file concerned and gives the reason, e.g. "cannot create out.inc: Permission denied".
// The report ("morvane: " + message) is made in one place (core/base/report.h).

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace morvane {

// What went wrong, beside the words of the message: what a caller or a test may tell
// errors apart by.
enum class ErrorKind {
    plain,        // none of the kinds below (an argument, an output, an overflow)
    notPicture,   // not a picture, or not of the format its first bytes claim
    damaged,      // a file of its format whose content is inconsistent or corrupt
    truncated,    // a file that ends before its picture does
    tooLarge,     // a picture larger than the run holds, or than its data can give
    unsupported,  // a picture of a layout or format the program does not read
    inputOutput,  // the file cannot be opened or read
};

class Error : public std::exception {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::plain)
        : m_message(std::move(message)), m_kind(kind) {}
    const std::string& message() const noexcept { return m_message; }
    ErrorKind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
    ErrorKind m_kind;
};

// Thrown by DoEvents when the user closed the window during a run.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "conversion cancelled"; }
};

// Thrown by DoEvents when SIGINT, SIGTERM or SIGHUP arrived during a run, and by an
// output's open or write that the signal cut short. `outputsTouched` is false when
// the run stopped before either output was emptied: both are as they were.
class Interrupted : public std::exception {
public:
    explicit Interrupted(int signal, bool outputsTouched = true)
        : m_signal(signal), m_outputsTouched(outputsTouched) {}
    int signal() const noexcept { return m_signal; }
    bool outputsTouched() const noexcept { return m_outputsTouched; }
    const char* what() const noexcept override { return "conversion interrupted"; }

private:
    int m_signal;
    bool m_outputsTouched;
};

// A message made of parts: texts as they are, integers in decimal.
template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string text;
    const auto add = [&text](const auto& part) {
        using Part = std::decay_t<decltype(part)>;
        if constexpr (std::is_integral_v<Part> && !std::is_same_v<Part, char>)
            text += std::to_string(part);
        else
            text += part;
    };
    (add(parts), ...);
    return text;
}

// The text of errno value `err` ("Permission denied").
std::string systemReason(int err);

// A file name as shown in messages: the name itself, "''" when it is empty, and, when
// it holds a control character (a line end, an escape, any byte below 0x20, DEL, or
// one of the C1 controls U+0080 ... U+009F), escaped as C writes it: \n, \r, \t,
// \xHH for the other bytes, and \\ for a backslash, so that a message stays one line
// and the terminal shows the name instead of obeying it.
std::string displayName(std::string_view name);

// `text` with its control characters (as displayName sees them) escaped, backslashes
// left alone: the last guard of a message line.
std::string escapeControls(std::string_view text);

// The Error of what is wrong with a file: "<name>: <reason>", the name as displayName
// shows it, of the kind given, or else of the kind the reason's first words name
// (kindOfReason).
Error fileError(std::string_view name, std::string_view reason);
Error fileError(std::string_view name, std::string_view reason, ErrorKind kind);

// The kind a reason names by the words the readers' messages start with: "truncated",
// "damaged ..." or "invalid ..." (damaged), "not a ..." or "no picture" (notPicture),
// "unsupported ..." or "cannot read <format> files" (unsupported), "cannot <do>: ..."
// (inputOutput), "not enough memory", "overflow: ..." or "... too large: ..." (tooLarge);
// plain for any other reason.
ErrorKind kindOfReason(std::string_view reason);

// Converts a size or coordinate to the run's 16-bit integer; throws
// Error("overflow: <what> <value> does not fit in 16 bits (at most 32767)") outside
// -32768 ... 32767.
[[noreturn]] void throwInt16Overflow(long long value, const char* what);
inline short toInt16(long long value, const char* what) {
    if (value < -32768 || value > 32767) throwInt16Overflow(value, what);
    return static_cast<short>(value);
}

}  // namespace morvane
