#pragma once

// Our own exact reader of the common TIFF layouts, built on libtiff's strip and tile
// interface (never its RGBA interface, which premultiplies alpha). Every colour it
// returns is the colour the file stores: 16-bit samples and 16-bit colour maps are
// rounded to 8 bits, white-is-zero grey is inverted, and extra samples (alpha,
// associated or not) never change a colour. For associated alpha the stored colour
// samples are kept as they are, not divided by alpha: they are what the file stores,
// a division would let alpha change the colour, and alpha 0 leaves it undefined.
// The picture is held at 8 bits per channel (1 byte per pixel for grey and palette
// pictures, 3 for RGB).
//
// Read exactly: RGB, black-is-zero and white-is-zero grey at 8 or 16 bits per sample,
// with or without extra samples; palette pictures at 1, 2, 4 or 8 bits; contiguous or
// separate planes, strips or tiles, any compression libtiff decodes except old-style
// JPEG. Every other layout (YCbCr, CMYK, 1-bit grey, signed or floating-point
// samples, ...) is left to Qt's reader. Only the first picture of the file is read.
//
// libtiff's messages never reach standard error: those of a file being read become
// the reason of its Error, and the first call to decodeTiff sets libtiff's process-wide
// warning and error handlers to none.

#include <cstdint>
#include <span>

#include <string>

#include "core/pictures/picture.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts like a TIFF file: "II*\0" or
// "MM\0*", or "II+\0" or "MM\0+" (BigTIFF).
bool looksLikeTiff(std::span<const std::uint8_t> head);

// Decodes the TIFF file open for reading as `fd`. Reads with pread: the descriptor's
// offset is left as it was, and the descriptor stays open. Returns the null Picture
// when the picture uses a layout this reader leaves to Qt's reader. `name` is used
// only in error messages. Throws Error("<name>: <reason>") for a file that is damaged
// or truncated, or whose picture is too large to hold, e.g.
// "a.tif: damaged TIFF file: Read error at scanline 7; got 0 bytes, expected 96".
Picture decodeTiff(int fd, const std::string& name);

}  // namespace morvane
