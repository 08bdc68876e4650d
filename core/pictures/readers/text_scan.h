#pragma once

// What the readers of text formats (netpbm, X bitmaps and pixmaps) share: C white space,
// decimal and hexadecimal digits, and numbers read from a ByteStream, saturated far above
// any value a reader accepts so that a long run of digits cannot overflow.

#include <cstdint>
#include <limits>

#include "core/files/byte_stream.h"

namespace morvane {

constexpr std::uint64_t kSaturatedNumber = std::numeric_limits<std::int64_t>::max();

inline bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit, or -1 for any other character.
inline int hexValue(int c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal digits that follow in `in` as a number (0 when none do), saturated at
// kSaturatedNumber.
inline std::uint64_t readDecimal(ByteStream& in) {
    std::uint64_t value = 0;
    while (isDigit(in.peek())) {
        const auto d = static_cast<std::uint64_t>(in.get() - '0');
        value = value > (kSaturatedNumber - d) / 10 ? kSaturatedNumber : value * 10 + d;
    }
    return value;
}

}  // namespace morvane
