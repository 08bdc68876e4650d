#pragma once

// A decoded picture held in memory, rows from the top. At 8 bits a channel: one byte a
// pixel for grey and palette pictures (the grey level, the palette index) and for
// colour pictures of which only the red matters (a run that shows no window), three
// for colour pictures (red, green, blue). At full depth: 16-bit samples, one or three a
// pixel. Readers of formats that are decoded whole fill one row by row, then hand it
// over as a Picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pictures/picture.h"

namespace morvane {

using Palette = std::array<Colour, 256>;

// Puts colour `c` as the three bytes a pixel of an Rgb picture holds, at `out`.
inline void putRgb(std::uint8_t* out, Colour c) {
    out[0] = static_cast<std::uint8_t>(c);
    out[1] = static_cast<std::uint8_t>(c >> 8);
    out[2] = static_cast<std::uint8_t>(c >> 16);
}

class StoredPixels {
public:
    // Red: the red of each pixel alone; the picture's green and blue are 0.
    enum Kind { Grey, Rgb, Indexed, Red };

    // Allocates width × height pixels (sides at least 1), not filled. Throws
    // Error("<name>: not enough memory for a W × H picture").
    StoredPixels(const std::string& name, int width, int height, Kind kind);
    StoredPixels(StoredPixels&&) noexcept = default;
    StoredPixels& operator=(StoredPixels&&) noexcept = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Kind kind() const { return m_kind; }
    std::size_t bytesPerPixel() const { return m_kind == Rgb ? 3 : 1; }
    std::size_t rowBytes() const { return bytesPerPixel() * static_cast<std::size_t>(m_width); }
    // Row y (0 = the top row): rowBytes() bytes.
    std::uint8_t* row(int y) { return m_pixels.get() + rowBytes() * static_cast<std::size_t>(y); }
    // The greatest red value the file stores (PixelSource::redMax) when the red bytes
    // are those values scaled to 8 bits; 255 unless set.
    void setRedMax(unsigned max) { m_redMax = max; }

    // The picture over these pixels, which it takes over; an Indexed picture takes the
    // colour of each index from `palette`.
    Picture toPicture(const Palette& palette = {}) &&;

private:
    std::unique_ptr<std::uint8_t[]> m_pixels;
    int m_width;
    int m_height;
    Kind m_kind;
    unsigned m_redMax = 255;
};

// Samples of 0 ... max (1 ... 65535) as the file stores them, 16 bits each: readRow
// gives them scaled to 8 bits (scaleToByte), readDeepRow to 16 (round(v · 65535 / max)).
class DeepPixels {
public:
    // Grey: one sample a pixel, the grey level; Rgb: red, green, blue; Red: the red
    // alone (the picture's green and blue are 0).
    enum Kind { Grey, Rgb, Red };

    // Allocates width × height pixels, not filled; throws as StoredPixels.
    DeepPixels(const std::string& name, int width, int height, Kind kind, unsigned max);
    DeepPixels(DeepPixels&&) noexcept = default;
    DeepPixels& operator=(DeepPixels&&) noexcept = default;

    std::size_t samplesPerRow() const {
        return (m_kind == Rgb ? 3 : 1) * static_cast<std::size_t>(m_width);
    }
    // Row y (0 = the top row): samplesPerRow() samples.
    std::uint16_t* row(int y) {
        return m_samples.get() + samplesPerRow() * static_cast<std::size_t>(y);
    }

    Picture toPicture() &&;

private:
    std::unique_ptr<std::uint16_t[]> m_samples;
    int m_width;
    int m_height;
    Kind m_kind;
    unsigned m_max;
};

}  // namespace morvane
