#pragma once

// Our exact reader of PNG files, on libpng. Every colour type and bit depth, Adam7
// interlaced or not. The colour of a pixel is the one the file stores: n-bit samples
// are scaled to 8 bits as round(v · 255 / (2ⁿ − 1)) (16-bit: round(v / 257)), and
// nothing else changes them: alpha, a transparency key (tRNS), gamma, sBIT,
// colour-profile and every other ancillary chunk are ignored (their CRCs are still
// checked). Palette pictures stay indexed, with black for indices past the palette;
// grey pictures stay grey (1 byte a pixel), colour pictures take 3 bytes a pixel
// (alpha dropped), or 1 when only their red is wanted. Interlaced pictures are read
// pass by pass into that one copy. At full depth, 16-bit samples are exact and lower
// depths scale from 2ⁿ − 1.
//
// The whole file must be sound: a file cut anywhere, a CRC error in any chunk, a zlib
// error or missing image data is refused. Sides above 32767, and pictures larger than
// the image data inside the file (its IDAT chunks) can inflate to (deflate gives at most
// 1032 bytes a byte), are refused from the header, before anything is allocated; the
// picture's memory is committed as decoded rows fill it. libpng's messages never reach
// standard error.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file, at least 4) starts with the PNG
// signature, "\x89PNG\r\n\x1a\n", as far as it goes.
bool looksLikePng(std::span<const std::uint8_t> head);

// Decodes the PNG file open for reading as `fd` (a regular file, read with pread from
// offset 0 as the decoder asks for data; the descriptor stays open and belongs to the
// caller). `name` is used only in messages. Throws Error("<name>: <reason>"):
// "not a PNG file", "truncated: the data ends inside row 12 of 40" (the row of the
// picture, from the top and counted from 1, that the data ends in, whichever pass),
// "damaged PNG file: IDAT: CRC error" (libpng's message: CRC and zlib errors, invalid
// headers), the overflow of a side above 32767 (see checkSides), "picture too large:
// ...", "cannot read: <reason>".
// With options.colours false only the red of a colour picture is kept (green and blue
// read as 0); with options.deep 16-bit samples are kept as they are for readDeepRow.
Picture readPng(int fd, const std::string& name, const LoadOptions& options = {});

// As readPng, for a PNG file held in memory (a picture inside another file).
Picture decodePng(std::span<const std::uint8_t> bytes, const std::string& name,
                  const LoadOptions& options = {});

}  // namespace morvane
