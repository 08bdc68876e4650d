#pragma once

// Our exact reader of TIFF files, built on libtiff's strip and tile interface. Every
// colour it returns is the colour the file stores: n-bit samples are scaled to 8 bits
// (round(v · 255 / (2ⁿ − 1)), so 16-bit ones are round(v / 257)), white-is-zero grey
// is inverted, CMYK inks become colours by the rule of core/pictures/cmyk.h, and
// extra samples (alpha, associated or not) never change a colour: for associated
// alpha the stored colour samples are kept as they are, not divided by alpha. Colour
// maps keep the high byte of each 16-bit entry, unless every entry fits in 8 bits
// (a map written with 8-bit values). The picture is held at 8 bits per channel.
//
// Read exactly: grey (1, 2, 4, 8, 16 bits, black or white is zero), RGB and CMYK (ink
// set CMYK) at the same depths, palette pictures at 1, 2, 4 or 8 bits, with or without
// extra samples, contiguous or separate planes, strips or tiles, any compression
// libtiff decodes, old-style JPEG included. YCbCr at 8 bits is converted as libtiff
// converts it: JPEG-compressed data by libjpeg, the rest (subsampled or not) by the
// TIFF format's formulas with the file's coefficients and reference black and white,
// worked out as libtiff's RGBA interface does (the same colours); its extra samples
// are kept apart as for every layout. Only the first picture of the file is read, and
// its orientation tag is not applied: the stored grid is the picture.
//
// Refused with a reason: signed, floating-point and complex samples and integers
// wider than 16 bits ("<name>: 16-bit signed integer samples: not a picture of colours
// 0-255"), other layouts ("<name>: unsupported TIFF layout: LogLuv"), damaged and cut
// files, naming the row (from the top, counted from 1) or tile where the data ends or
// fails: "<name>: truncated: the data ends inside row 7 of 64" (the very row when rows
// are stored uncompressed, else the first row of the strip), "<name>: damaged TIFF
// file: tile 2 of 4 has no data". libtiff's own messages never reach standard error:
// the first call to decodeTiff sets libtiff's process-wide warning and error handlers
// to none.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts like a TIFF file: "II*\0" or
// "MM\0*", or "II+\0" or "MM\0+" (BigTIFF).
bool looksLikeTiff(std::span<const std::uint8_t> head);

// Decodes the TIFF file open for reading as `fd`. Reads with pread: the descriptor's
// offset is left as it was, and the descriptor stays open. Returns the picture, never
// the null Picture. `name` is used only in error messages. Throws Error("<name>:
// <reason>") for a layout it does not read, a file that is damaged or truncated, or a
// picture too large to hold, before it allocates the picture.
Picture decodeTiff(int fd, const std::string& name);

}  // namespace morvane
