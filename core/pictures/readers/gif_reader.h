#pragma once

// Our own reader of GIF files, built on giflib's decoder, which is fed by pread: the
// file is never read into memory whole. The picture is the first frame on the logical
// screen; only the frame's part on the screen is held, one byte a pixel (its palette
// index), each row's storage taken as the row is decoded:
//  - the first frame is placed at its position on the screen, and the part of it that
//    reaches beyond the screen is clipped. When the frame is wider or taller than the
//    screen, the screen is taken to be wrong: the picture is then the frame alone, at
//    its own size, its position ignored;
//  - screen pixels the first frame does not cover take the screen's background colour,
//    the colour of the background index in the global colour map (black when there is
//    no global map or the index lies beyond it), given as rows are read: they take no
//    memory;
//  - the frame's indices take their colours from its local colour map, else from the
//    global one; indices beyond the map (and every index when there is no map at all)
//    take black;
//  - the transparent index of a graphic control extension is ignored: its pixels keep
//    the colour the map gives them;
//  - interlaced frames are put back in order; later frames are not read.
// Sides are checked (screen, then frame) before anything is allocated. A frame of more
// than 64 Mi pixels that its data sub-blocks cannot give (a bit of LZW codes gives at
// most 4096 / 12 pixels) is refused before it is decoded. Every cut of the file before
// the first frame's last pixel and its block terminator is refused; what follows the
// first frame is not read, so a file cut after it still gives its picture.

#include <cstdint>
#include <span>

#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file; six are needed) starts like a GIF file:
// "GIF87a" or "GIF89a".
bool looksLikeGif(std::span<const std::uint8_t> head);

// Decodes the first picture of the GIF file open for reading as `fd`. Reads with pread
// from offset 0: the descriptor's offset is left as it was, and the descriptor stays
// open. `name` is used only in error messages. Throws Error("<name>: <reason>"):
// "<name>: truncated: the file ends ..." for a file cut before the first picture is
// complete ("... inside row 12 of 64": the picture's row from the top, counted from 1),
// "<name>: damaged GIF file: <what giflib found>" (e.g. "Image is defective, decoding
// aborted") or "... it holds no picture", "<name>: not a GIF file", the overflow error
// of picture_limits.h, "<name>: frame too large: W × H from N bytes of data" (the
// frame's sides and the bytes of its sub-blocks; "picture" when the frame is the
// picture), "<name>: not enough memory ...", "<name>: cannot read: <reason>".
Picture readGif(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
