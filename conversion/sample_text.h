#pragma once

// The texts of the samples 0 ... 255 in both files, built at compile time, so that
// writing a sample is one fixed-size copy and an add.

#include <array>
#include <cstddef>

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

}  // namespace morvane
