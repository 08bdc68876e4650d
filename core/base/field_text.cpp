/*
 * Converts names between bytes and UTF-16 so that any byte string survives the round trip.
 * Decoding is strict: whatever sequenceLength() rejects is kept byte by byte as lone low
 * surrogates, which valid UTF-8 can't produce. Encoding can therefore tell kept bytes from real
 * characters. Loosening the checks in one direction would break the return path.
 */
#include "core/base/field_text.h"

namespace morvane {
namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
int sequenceLength(const unsigned char* s, std::size_t i, std::size_t size, char32_t* code) {
    const unsigned char b = s[i];
    int length;
    char32_t c;
    char32_t least;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xc2 && b <= 0xdf) {
        // Lead bytes C0 and C1 are left out, as they could only begin overlong forms. The value in
        // least catches the overlong forms of the longer sequences.
        length = 2, c = b & 0x1fu, least = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3, c = b & 0x0fu, least = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (size - i < static_cast<std::size_t>(length)) return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = s[i + static_cast<std::size_t>(k)];
        if ((next & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        c = (c << 6) | (next & 0x3fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
    if (c < least || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
    *code = c;
    return length;
}

// Expects a code point that is no surrogate; the caller replaces lone ones first. U+00E9 gives C3
// A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

bool isHigh(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool isLow(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

std::u16string fieldTextFromName(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = sequenceLength(s, i, bytes.size(), &c);
        if (length == 0) {
            // Only one byte is consumed, so decoding starts afresh at the next. Bytes below 0x80
            // are always valid, so the units made here lie in DC80 to DCFF.
            text.push_back(static_cast<char16_t>(0xdc00 + s[i]));
            ++i;
            continue;
        }
        if (c < 0x10000) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits
            // DE00.
            text.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        i += static_cast<std::size_t>(length);
    }
    return text;
}

std::string nameFromFieldText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Pairs are tested before kept bytes, because the low half of a real pair may also lie in
        // DC80 to DCFF.
        if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xdc00));
            ++i;
        } else if (u >= 0xdc80 && u <= 0xdcff) {
            out.push_back(static_cast<char>(u - 0xdc00));  // a byte kept by fieldTextFromName
        } else if (isHigh(u) || isLow(u)) {
            // Lone high surrogates and DC00 to DC7F end up here; fieldTextFromName() makes
            // neither.
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, static_cast<char32_t>(u));
        }
    }
    return out;
}

}  // namespace morvane
