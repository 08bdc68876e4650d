#pragma once

// A decoded picture held in memory at 8 bits a channel, rows from the top: one byte a
// pixel for grey and palette pictures (the grey level, the palette index), three for
// colour pictures (red, green, blue). Readers of formats that are decoded whole fill
// one row by row, then hand it over as a Picture.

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
    enum Kind { Grey, Rgb, Indexed };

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

    // The picture over these pixels, which it takes over; an Indexed picture takes the
    // colour of each index from `palette`.
    Picture toPicture(const Palette& palette = {}) &&;

private:
    std::unique_ptr<std::uint8_t[]> m_pixels;
    int m_width;
    int m_height;
    Kind m_kind;
};

}  // namespace morvane
