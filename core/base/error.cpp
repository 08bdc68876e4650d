/*
 * Makes the messages of file errors and sorts the errors into kinds by the wording of their
 * reasons. fileError() escapes the name but appends the reason as it is; escapeControls() serves
 * for whole lines. Both escaping functions first look for a control character and return the text
 * unchanged if there is none. Rewording a reason can change its kind, because kindOfReason()
 * compares the words themselves.
 */
#include "core/base/error.h"

#include <cstring>
#include <utility>

namespace morvane {

// The result is a copy, because a later strerror call may overwrite the text it returned.
std::string systemReason(int err) { return std::strerror(err); }

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The length of the control character at text[i]: 1 for a C0 control or DEL, 2 for a C1
// control in UTF-8 (C2 80 ... C2 9F), 0 for none.
std::size_t controlAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isControl(c)) return 1;
    // A C2 that ends the text, or is followed by another byte than 80 to 9F, is no control and
    // stays as it is.
    if (c == 0xc2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9f) return 2;
    }
    return 0;
}

bool hasControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (controlAt(text, i) != 0) return true;
    return false;
}

void appendHex(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}

// Doubling backslashes keeps a real line end, shown as \n, distinct from a name that holds a
// backslash and an n.
std::string escaped(std::string_view text, bool backslashes) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t control = controlAt(text, i);
        if (c == '\\' && backslashes) {
            out += "\\\\";
        } else if (control == 0) {
            out += text[i];
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Both bytes of a C1 control are written, so C2 85 becomes \xc2\x85. The index then
            // skips the second byte, which would otherwise be copied raw.
            for (std::size_t k = 0; k < control; ++k)
                appendHex(out, static_cast<unsigned char>(text[i + k]));
            i += control - 1;
        }
    }
    return out;
}

}  // namespace

std::string displayName(std::string_view name) {
    if (name.empty()) return "''";
    // Only names that need it are escaped: every other name is shown byte for byte.
    return hasControl(name) ? escaped(name, true) : std::string(name);
}

std::string escapeControls(std::string_view text) {
    return hasControl(text) ? escaped(text, false) : std::string(text);
}

Error fileError(std::string_view name, std::string_view reason) {
    return fileError(name, reason, kindOfReason(reason));
}

Error fileError(std::string_view name, std::string_view reason, ErrorKind kind) {
    std::string message = displayName(name);
    message += ": ";
    message += reason;
    return Error(std::move(message), kind);
}

// The first match wins, so the order of the tests matters: a reason that starts with "damaged "
// stays damaged even if it also contains " too large: ".
ErrorKind kindOfReason(std::string_view reason) {
    const auto starts = [reason](std::string_view words) { return reason.starts_with(words); };
    if (starts("truncated")) return ErrorKind::truncated;
    if (starts("damaged ") || starts("invalid ")) return ErrorKind::damaged;
    if (starts("not enough memory") || starts("overflow: ") ||
        reason.find(" too large: ") != std::string_view::npos)
        return ErrorKind::tooLarge;
    if (starts("not a ") || starts("no picture")) return ErrorKind::notPicture;
    if (starts("unsupported ")) return ErrorKind::unsupported;
    if (starts("cannot ")) {
        // "cannot read: <why>" and the like; "cannot read GIF files: ..." is a format
        // whose library this system lacks.
        const std::size_t colon = reason.find(':');
        // Without a colon, substr takes the whole reason, so the ending is still tested.
        const std::string_view what = reason.substr(0, colon);
        return what.ends_with(" files") ? ErrorKind::unsupported : ErrorKind::inputOutput;
    }
    return ErrorKind::plain;
}

// The kind stays plain here, although kindOfReason() would call the same words tooLarge.
void throwInt16Overflow(long long value, const char* what) {
    throw Error(concat("overflow: ", what, " ", value, " does not fit in 16 bits (at most 32767)"));
}

}  // namespace morvane
