#pragma once

// Our exact reader of TIFF files, built on libtiff's strip and tile interface. Every
// colour it returns is the colour the file stores: n-bit samples are scaled to 8 bits
// (round(v · 255 / (2ⁿ − 1)), so 16-bit ones are round(v / 257)), white-is-zero grey
// is inverted, CMYK inks become colours by the rule of core/pictures/readers/cmyk.h, and
// extra samples (alpha, associated or not) never change a colour: for associated
// alpha the stored colour samples are kept as they are, not divided by alpha. Colour
// maps keep the high byte of each 16-bit entry, unless every entry fits in 8 bits
// (a map written with 8-bit values). The picture is held at 8 bits per channel, but
// for bilevel pictures (1-bit grey or palette): those of small strips are decoded
// again strip by strip as their rows are asked for, one strip held at a time (a
// 32767 × 32767 fax page of 256-row strips takes about 1 MiB; reading a row may then
// throw Error if the file changed, and Picture::detachFrom reads it whole first);
// the others are held at 1 bit a pixel (128 MiB for 32767 × 32767). A run that shows no
// picture (LoadOptions::colours false) or reads full depth (LoadOptions::deep) gets the
// other pictures decoded again a strip (or a row of tiles) at a time as their rows are
// asked for, one such band held at a time (two for large compressed pictures, whose
// next band is decoded ahead on a thread with a libtiff handle of its own), so that
// memory does not grow with the picture; the colours are the same (only the red of
// each pixel when nothing shows the picture).
//
// Full depth (readDeepRow): grey and RGB samples as stored, n-bit ones scaled exactly,
// round(v · 65535 / (2ⁿ − 1)); palette entries, CMYK and YCbCr colours from their 8
// bits (× 257). Elevation models, read only at full depth: one signed 16- or 32-bit
// integer or 32- or 64-bit float sample a pixel (GeoTIFF included), mapped linearly
// from the least to the greatest valid sample onto 0 ... 65535 (rounded; a flat model
// gives 0), the least and greatest being deepScale(), written exactly (integers as
// integers, floats in the shortest form that reads back to the same float or double).
// GDAL's nodata value (tag 42113), NaN and infinities are no valid samples and give
// 0; a model with none is refused. The range is found by decoding every strip once
// before the picture is returned; the rows are decoded again as they are read.
//
// Read exactly: grey (1 to 16 bits, black or white is zero), RGB and CMYK (ink set
// CMYK) at the same depths, palette pictures at 1 to 8 bits, with or without
// extra samples, contiguous or separate planes, strips or tiles, any compression
// libtiff decodes, old-style JPEG included. YCbCr at 8 bits is converted as libtiff
// converts it: JPEG-compressed data by libjpeg, the rest (subsampled or not) by the
// TIFF format's formulas with the file's coefficients and reference black and white,
// worked out as libtiff's RGBA interface does (the same colours); its extra samples
// are kept apart as for every layout. Only the first picture of the file is read, and
// its orientation tag is not applied: the stored grid is the picture.
//
// Refused with a reason: elevation models without full depth ("<name>: 16-bit signed
// integer samples: an elevation model, read with --depth=16"), other signed,
// floating-point and complex samples and integers wider than 16 bits ("<name>: 8-bit
// signed integer samples: not a picture of colours 0-255"), other layouts ("<name>: unsupported TIFF layout: LogLuv"), damaged and cut
// files, naming the row (from the top, counted from 1) or tile where the data ends or
// fails: "<name>: truncated: the data ends inside row 7 of 64" (the very row when rows
// are stored uncompressed, else the first row of the strip), "<name>: damaged TIFF
// file: tile 2 of 4 has no data". Damaged too, where libtiff would go on with pixels
// other than the file describes: a directory entry that makes the pixels and that
// libtiff ignored, guessed or found twice ("<name>: damaged TIFF file: its Predictor
// field is invalid"), byte counts it would work out, a strip whose codec warned of bad
// data (a fax line of the wrong length, corrupt JPEG data), JPEG data of another size
// than their strip or tile, progressive JPEG data of 100 scans or more. Entries that do
// not make the pixels (an unknown tag, a DocumentName past the end) are no damage.
// Every strip and tile is decoded, and so checked, before readTiff returns (rows to be
// read as they are asked for, when stored as they are, need only lie inside the file;
// large compressed ones are checked on up to 8 threads, each with a libtiff handle of
// its own and together holding at most 64 MiB of stored data). Memory
// is bounded by what the data can produce: a picture above 64 MiB needs its codec's
// greatest expansion of the strip and tile bytes inside the file (deflate 1032,
// PackBits 64, JPEG 2048, LZW, uncompressed and others 4096) to reach it ("<name>:
// picture too large: W × H from N bytes of data"); CCITT data, which have no such
// bound, are bilevel, and a damaged strip fails as it is decoded. libtiff's own
// messages never reach standard error: the first call to readTiff sets libtiff's
// process-wide warning and error handlers to none.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts like a TIFF file: "II*\0" or
// "MM\0*", or "II+\0" or "MM\0+" (BigTIFF).
bool looksLikeTiff(std::span<const std::uint8_t> head);

// Reads the TIFF file open for reading as `fd`. Reads with pread: the descriptor's
// offset is left as it was, and the descriptor stays open. Returns the picture, never
// the null Picture. `name` is used only in error messages. Throws Error("<name>:
// <reason>") for a layout it does not read, a file that is damaged or truncated, or a
// picture too large to hold, before it allocates the picture.
Picture readTiff(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
