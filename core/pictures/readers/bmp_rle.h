#pragma once

// RLE8 and RLE4 pictures in memory that does not grow with the picture: one pass over
// the codes notes where each row's codes begin, and a row is decoded from there when it
// is asked for, into one palette index a pixel. Rows the codes skip (by a delta, an
// end of bitmap or an end of line) or leave short are index 0; pixels that fall
// outside the picture (runs past a row's end, deltas or rows past the top) are dropped.
// Data that stops right after the picture's last pixel needs no end code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pictures/readers/bmp_rows.h"

namespace morvane {

// The rows (bottom first, as stored) of the `width` × `height` picture whose codes
// start `start` bytes into `bytes`, which the store keeps: each stored row is `width`
// palette indices. `rle4`: RLE4 codes, else RLE8. Throws
// Error("<name>: truncated: RLE data ends at byte N before the end of the picture")
// when the codes stop before the picture is complete, and
// Error("<name>: picture too large: W × H from N bytes of RLE data") for a picture of
// more than 16 M pixels that its codes could not describe with runs.
std::unique_ptr<BmpRows> bmpRleRows(std::vector<std::uint8_t> bytes, std::size_t start, int width,
                                    int height, bool rle4, const std::string& name);

}  // namespace morvane
