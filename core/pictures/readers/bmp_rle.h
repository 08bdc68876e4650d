#pragma once

// RLE8 and RLE4 pictures in memory that does not grow with the picture: one pass over
// the codes notes where each row's codes begin, and a row is decoded from there when it
// is asked for, into one palette index a pixel. Rows the codes skip (by a delta, an
// end of bitmap or an end of line) or leave short are index 0. Pixels in a row's
// padding (the row as stored uncompressed, padded to 4 bytes) are dropped; codes that
// draw or move further, or draw past the top row, are refused. Ends of line past the
// top and anything after the end of bitmap are passed over. Data that stops right after
// the picture's last pixel needs no end code.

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
// when the codes stop before the picture is complete,
// Error("<name>: damaged BMP file: the RLE code at byte N runs past the end of its row")
// (or "... draws past the top of the picture", "... moves past the picture") for codes
// outside the picture, and
// Error("<name>: picture too large: W × H from N bytes of RLE data") for a picture of
// more than 16 M pixels that its codes could not describe with runs.
std::unique_ptr<BmpRows> bmpRleRows(std::vector<std::uint8_t> bytes, std::size_t start, int width,
                                    int height, bool rle4, const std::string& name);

}  // namespace morvane
