#include "core/base/error.h"

#include <cstring>
#include <utility>

namespace morvane {

std::string systemReason(int err) { return std::strerror(err); }

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The length of the control character at text[i]: 1 for a C0 control or DEL, 2 for a C1
// control in UTF-8 (C2 80 ... C2 9F), 0 for none.
std::size_t controlAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isControl(c)) return 1;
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
    std::string message = displayName(name);
    message += ": ";
    message += reason;
    return Error(std::move(message));
}

void throwInt16Overflow(long long value, const char* what) {
    throw Error(concat("overflow: ", what, " ", value, " does not fit in 16 bits (at most 32767)"));
}

}  // namespace morvane
