#pragma once

// The texts of the samples in both files, built at compile time, so that writing a
// sample is one fixed-size copy and an add: 0 ... 255, and full-depth 0 ... 65535.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvane {

struct SampleTexts {
    std::array<std::array<char, 8>, 256> text{};  // padded to 8 bytes
    std::array<unsigned char, 256> size{};
};

// prefix + decimal digits + suffix for every value 0 ... 255.
constexpr SampleTexts makeSampleTexts(const char* prefix, const char* suffix) {
    SampleTexts t;
    for (int v = 0; v < 256; ++v) {
        std::size_t n = 0;
        for (const char* p = prefix; *p; ++p) t.text[v][n++] = *p;
        if (v >= 100) t.text[v][n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t.text[v][n++] = static_cast<char>('0' + v / 10 % 10);
        t.text[v][n++] = static_cast<char>('0' + v % 10);
        for (const char* p = suffix; *p; ++p) t.text[v][n++] = *p;
        t.size[v] = static_cast<unsigned char>(n);
    }
    return t;
}

// "153," in a row line of the include file.
inline constexpr SampleTexts kRowSampleTexts = makeSampleTexts("", ",");
// " 153 \r\n" in the value list (print form).
inline constexpr SampleTexts kValueLineTexts = makeSampleTexts(" ", " \r\n");

// Room a caller leaves for each sample written by the two functions below: the
// longest texts ("-2147483648,", " -2147483648 \r\n" less its space) and the 8-byte
// copy of the short ones both fit.
inline constexpr std::size_t kSampleRoom = 16;

// The texts of a sample 0 ... 255: one fixed-size move and an add each.
inline char* putRowByte(char* out, std::size_t v) {
    std::memcpy(out, kRowSampleTexts.text[v].data(), 8);
    return out + kRowSampleTexts.size[v];
}
inline char* putValueByte(char* out, std::size_t v) {
    std::memcpy(out, kValueLineTexts.text[v].data(), 8);
    return out + kValueLineTexts.size[v];
}

// Writes "<sample>," at out; returns the end.
inline char* putRowSample(char* out, std::int32_t sample) {
    if (static_cast<std::uint32_t>(sample) < 256u)
        return putRowByte(out, static_cast<std::size_t>(sample));
    out = std::to_chars(out, out + 11, sample).ptr;
    *out = ',';
    return out + 1;
}

// Writes the value-list line of `sample` at out; returns the end. Print form: a
// space before a value of 0 or more, the sign before a negative one.
inline char* putValueLine(char* out, std::int32_t sample) {
    if (static_cast<std::uint32_t>(sample) < 256u)
        return putValueByte(out, static_cast<std::size_t>(sample));
    if (sample >= 0) *out++ = ' ';
    out = std::to_chars(out, out + 11, sample).ptr;
    std::memcpy(out, " \r\n", 3);
    return out + 3;
}

// Full-depth samples 0 ... 65535 (--depth=16) in the same forms. Their digits come
// from a table of the four-digit texts "0000" ... "9999": one fixed-size move, an add,
// and a leading digit above 9999.
struct FourDigitTexts {
    std::array<char, 4 * 10000> digits{};
};
constexpr FourDigitTexts makeFourDigitTexts() {
    FourDigitTexts t;
    for (int v = 0; v < 10000; ++v) {
        t.digits[4 * v] = static_cast<char>('0' + v / 1000);
        t.digits[4 * v + 1] = static_cast<char>('0' + v / 100 % 10);
        t.digits[4 * v + 2] = static_cast<char>('0' + v / 10 % 10);
        t.digits[4 * v + 3] = static_cast<char>('0' + v % 10);
    }
    return t;
}
inline constexpr FourDigitTexts kFourDigitTexts = makeFourDigitTexts();

// The decimal digits of v (0 ... 65535), left-aligned in the 8 bytes of `text`;
// returns how many there are (the bytes after them are not the number's).
inline unsigned deepDigits(unsigned v, char* text) {
    if (v >= 10000) {
        text[0] = static_cast<char>('0' + v / 10000);
        std::memcpy(text + 1, kFourDigitTexts.digits.data() + 4 * (v % 10000), 4);
        return 5;
    }
    // The last `digits` of the four are the number's; the bytes before them are
    // copied too, and stand after the number.
    const unsigned digits = 1u + (v >= 10) + (v >= 100) + (v >= 1000);
    std::memcpy(text, kFourDigitTexts.digits.data() + 4 * v + (4 - digits), 4);
    return digits;
}

// Writes the sample's text in both forms, "40000," in a row line at *inc and
// " 40000 \r\n" in the value list at *csv, moving both on; each within kSampleRoom.
inline void putDeep(std::uint16_t v, char*& inc, char*& csv) {
    char text[8];
    const unsigned n = deepDigits(v, text);
    std::memcpy(inc, text, 8);
    inc[n] = ',';
    inc += n + 1;
    csv[0] = ' ';
    std::memcpy(csv + 1, text, 8);
    std::memcpy(csv + 1 + n, " \r\n", 3);
    csv += n + 4;
}

// Each form alone.
inline char* putRowDeep(char* out, std::uint16_t v) {
    char text[8];
    const unsigned n = deepDigits(v, text);
    std::memcpy(out, text, 8);
    out[n] = ',';
    return out + n + 1;
}
inline char* putValueDeep(char* out, std::uint16_t v) {
    char text[8];
    const unsigned n = deepDigits(v, text);
    out[0] = ' ';
    std::memcpy(out + 1, text, 8);
    std::memcpy(out + 1 + n, " \r\n", 3);
    return out + n + 4;
}

}  // namespace morvane
