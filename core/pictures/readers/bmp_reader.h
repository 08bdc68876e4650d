#pragma once

// Our own exact reader of Windows and OS/2 bitmaps (BMP), and of the bitmaps icons
// hold. Every colour it returns is the colour the file stores: channels narrower or
// wider than 8 bits are scaled to 8 bits by rounding, alpha never changes a colour,
// palette indices past the palette and pixels an RLE file leaves undefined take defined
// colours, and every header field is checked before anything is allocated or trusted
// (bmp_header.h). A file that is truncated, inconsistent or of an unsupported kind is
// refused with an Error that names the file and says what is wrong. Memory does not
// grow with the picture beyond the file's own bytes: RLE rows are decoded as they are
// asked for (bmp_rle.h), and readBmp reads uncompressed rows from the file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts like a BMP file ("BM").
bool looksLikeBmp(std::span<const std::uint8_t> head);

// Decodes a whole BMP file held in `file`. The reader may keep the bytes as the
// picture's pixel storage. `name` is used only in error messages. Throws
// Error("<name>: <reason>"), e.g. "a.bmp: truncated: 1200 of 2880 bytes of pixel data".
Picture decodeBmp(std::vector<std::uint8_t> file, const std::string& name,
                  const LoadOptions& options = {});

// Decodes the BMP file open for reading as `fd` (read with pread; the descriptor's
// offset is left as it was, and the caller may close it). An uncompressed picture in a
// regular file is not read into memory: its rows are read from the file as they are
// asked for, through a descriptor of its own and a buffer of about 1 MiB, so that
// memory does not grow with the picture. Reading a row then throws
// Error("<name>: truncated: ...") if the file became shorter meanwhile, and
// Picture::detachFrom reads all rows in before the file is replaced. Other pictures
// are read whole, as by decodeBmp.
Picture readBmp(int fd, const std::string& name, const LoadOptions& options = {});

// Decodes the bitmap an icon or cursor holds (no file header; the header's height is
// twice the picture's, the colour rows being followed by a 1-bit AND mask, which is
// ignored): 1-, 4- and 8-bit palettes, 16, 24 and 32 bits (B, G, R and alpha, which
// does not change the colour). The bytes are copied. Throws as decodeBmp.
Picture decodeDib(std::span<const std::uint8_t> dib, const std::string& name);

}  // namespace morvane
