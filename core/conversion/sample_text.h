#pragma once

// The texts of the samples 0 ... 255 in both files, built at compile time, so that
// writing a sample is one fixed-size copy and an add.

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

}  // namespace morvane
