#pragma once

// Our own reader of WebP files, built on libwebp and its demuxer: lossy and lossless
// pictures, with or without alpha, and animations. The picture is held as RGB at 8
// bits a channel, decoded straight into its storage:
//  - alpha is dropped, never applied: the decoded RGB is the stored colour. A lossless
//    picture keeps the RGB of transparent pixels as the encoder stored it;
//  - an animation gives its first frame, decoded from its own bitstream and placed at
//    its position on the canvas, never blended with anything; the rest of the canvas
//    takes the animation's background colour (the red, green and blue of its ANIM
//    chunk, whatever its alpha), given as rows are read: only the frame is held.
// Sides are checked from the headers before anything is allocated, and a frame that
// does not fit the canvas is refused. No picture is refused for its size alone: a
// bitstream holds at most 16384 × 16384 pixels, a flat picture takes a few bytes at
// any size, and the canvas beyond the first frame takes no memory. The storage of a
// picture or frame is committed as libwebp writes its rows, so a damaged bitstream
// ends before memory has grown much past what it gave.
// A WebP file is compressed data of bounded size (what its RIFF header claims, at most
// 4 GiB): it is read into memory whole, then decoded.

#include <cstdint>
#include <span>

#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file; twelve are needed) starts like a WebP
// file: "RIFF", a size, "WEBP".
bool looksLikeWebp(std::span<const std::uint8_t> head);

// Decodes the WebP file open for reading as `fd`. Reads with pread from offset 0: the
// descriptor's offset is left as it was, and the descriptor stays open. `name` is used
// only in error messages. Throws Error("<name>: <reason>"): "<name>: truncated: ..."
// for a file cut short, "<name>: damaged WebP file: <what is wrong>" (e.g. "invalid
// bitstream"), "<name>: not a WebP file", the overflow error of picture_limits.h,
// "<name>: not enough memory ...", "<name>: cannot read: <reason>".
Picture readWebp(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
