#pragma once

// Our own exact reader of netpbm files: plain (text) and raw bitmaps (P1, P4), grey
// maps (P2, P5) and colour maps (P3, P6). Maxval 1 ... 65535 (raw samples take two
// bytes, most significant first, above 255); every sample is scaled to 8 bits as
// round(v · 255 / maxval). In bitmaps 1 is black and 0 white. Comments (# to the end
// of the line) may stand wherever white space may in the header and in plain data;
// raw data starts after the single white-space character that follows the header.
// Only the first picture of a file is read. Raw bitmaps, and raw maps of maxval 255,
// are read from the file as their rows are asked for (memory does not grow with the
// picture; the file is read in before it is overwritten, see Picture::detachFrom);
// other pictures are held at 1 byte a pixel (bitmaps, grey maps, the red alone of
// colour maps when options.colours is false) or 3 (R, G, B). With options.deep, samples
// of maxval above 255 are held as stored and read at full depth as
// round(v · 65535 / maxval); lower maxvals give redMax.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts with a netpbm magic number,
// "P1" ... "P6", followed by white space or a comment.
bool looksLikePnm(std::span<const std::uint8_t> head);

// Decodes the netpbm file open for reading as `fd` (a regular file, read with pread
// from offset 0; the descriptor stays open and belongs to the caller). `name` is used
// only in messages. Throws Error("<name>: <reason>") for a file that is not a netpbm
// picture, is damaged ("a.pgm: damaged PNM file: sample 300 above maxval 255") or
// truncated ("a.pgm: truncated: 1200 of 2880 bytes of pixel data"), or whose picture
// is too large; before the picture is allocated when the header and the file's size
// show it.
Picture readPnm(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
