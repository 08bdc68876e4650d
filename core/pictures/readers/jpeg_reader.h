#pragma once

// Our reader of JPEG files, baseline and progressive (Huffman or arithmetic coded), on
// libjpeg. Grey pictures stay grey (1 byte a pixel); YCbCr and RGB pictures are
// converted by the library to R, G, B (3 bytes a pixel); the decoded red is the stored
// red. An EXIF orientation is ignored: the stored grid is the picture.
//
// CMYK and YCCK pictures (the library turns YCCK into CMYK) follow the one rule of
// core/pictures/readers/cmyk.h on ink values C, M, Y, K in 0 ... 255, 0 being no ink:
// R = round((255 − C)(255 − K) / 255), G likewise with M, B with Y. Files with an Adobe
// marker (APP14) store the inks inverted (255 − ink), files without one store them as
// they are; libjpeg hands the values over as stored, and the marker says which.
//
// The whole picture must be in the file: a file that ends before its end-of-image
// marker is refused (found by a walk over its markers before anything is decoded), as
// is one whose data libjpeg finds corrupt (where libjpeg would warn and go on, filling
// in what is missing). Sides above 32767, pictures too large for the data the file
// holds, and files of more than 100 scans (each scan of a progressive file walks the
// whole picture) are refused from the headers, before the decoder allocates anything
// for the picture. libjpeg's messages never reach standard error.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts like a JPEG file: a start-of-image
// marker (FF D8). Whatever follows, the file is this reader's to read or refuse.
bool looksLikeJpeg(std::span<const std::uint8_t> head);

// Decodes the JPEG file open for reading as `fd` (a regular file, read with pread from
// offset 0 as the decoder asks for data; the descriptor stays open and belongs to the
// caller), scanline by scanline. `name` is used only in messages. Throws
// Error("<name>: <reason>"): "not a JPEG file",
// "truncated: the data ends before the end of the picture",
// "damaged JPEG file: Corrupt JPEG data: premature end of data segment" (libjpeg's
// message), "unsupported JPEG file: ..." (also "more than 100 scans"), the overflow of
// a side above 32767 (see checkSides), "picture too large: ...", "cannot read: <reason>".
// With options.colours false only the red of a colour picture is kept, and a picture
// stored in several scans (progressive) keeps no decoded copy at all: its rows are made
// from libjpeg's coefficients, which it holds anyway, a band at a time as they are
// asked for.
Picture readJpeg(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
