#pragma once

// The header of a BMP file, or of the bitmap an icon holds (a DIB: the same bitmap
// without the 14-byte file header, followed by a 1-bit AND mask), parsed from bytes
// alone into what reading the pixels needs. Every field is checked here, before
// anything is allocated: header kind and size, sides (also against the run's 16-bit
// limit), planes, depth, compression, bit masks, palette and, for uncompressed
// pictures, that every pixel lies inside the file.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/stored_picture.h"

namespace morvane {

// Every header field, bit mask and palette entry of a BMP file lies in its first
// 14 + 124 + 16 + 1024 bytes; parseBmpHeader needs no more than this many.
constexpr std::size_t kBmpHeadBytes = 4096;

enum class BmpCompression { None, Rle8, Rle4, BitFields };

struct BmpHeader {
    int width = 0;
    int height = 0;        // rows of the picture (an icon's header gives twice as many)
    bool topDown = false;  // rows are stored top first, else bottom first
    int bitCount = 0;      // 1, 2, 4, 8, 16, 24 or 32
    BmpCompression compression = BmpCompression::None;
    // The channels of 16- and 32-bit pixels, the defaults when the file gives none:
    // each contiguous, none overlapping another or the alpha mask, not all three 0.
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    // Up to 8 bits a pixel; entries past the file's palette are black.
    Palette palette{};
    // Rows laid out as a BMP's by other readers: palette entries made from channels of
    // fewer than 8 bits give this greatest red value (PixelSource::redMax), and 24-bit
    // pixels may be stored red first (R, G, B) rather than B, G, R.
    unsigned paletteRedMax = 255;
    bool redFirst = false;
    // Where the pixels (or the RLE data) start, from the first byte parsed.
    std::uint64_t pixelOffset = 0;
    // Uncompressed pictures: bytes from one stored row to the next, and the bytes of a
    // row's pixels without its padding (the last row's padding may be missing).
    std::uint64_t stride = 0;
    std::uint64_t rowBytes = 0;

    bool rle() const {
        return compression == BmpCompression::Rle8 || compression == BmpCompression::Rle4;
    }
    // The bytes that hold every pixel of an uncompressed picture.
    std::uint64_t pixelBytes() const {
        return stride * static_cast<std::uint64_t>(height - 1) + rowBytes;
    }
};

// Parses the header of a BMP file of `fileSize` bytes from `head`, its first
// min(fileSize, kBmpHeadBytes) bytes (or more). Throws Error("<name>: <reason>") for a
// file that is not a BMP ("not a picture"), is cut short ("truncated: 16 of 40 bytes of
// bitmap header", "... of palette", "... of pixel data"), is inconsistent or of an
// unsupported kind ("unsupported header size 17", "invalid bit masks 00ff0000 0000ff00
// 000000ff 00ff0000" — the alpha mask is named when the header has one), or whose
// sides exceed the run's limit (checkSides).
BmpHeader parseBmpHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                         const std::string& name);

// Parses the bitmap an icon or cursor holds: `dib` starts with the bitmap header, the
// palette follows it and the pixels the palette. The header's height is twice the
// picture's (the colour rows, then the AND mask, which is not read). Throws as
// parseBmpHeader, and "invalid icon bitmap height 3" for an odd height.
BmpHeader parseDibHeader(std::span<const std::uint8_t> dib, const std::string& name);

}  // namespace morvane
