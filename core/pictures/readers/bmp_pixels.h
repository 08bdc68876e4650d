#pragma once

// The pixels of a BMP picture: sources that keep the file's own rows (or, for RLE, one
// palette index a pixel) and turn them into colours when a row is read. Channels of
// 16- and 32-bit pixels are scaled to 8 bits by rounding; alpha never changes a colour.

#include <memory>

#include "core/pictures/picture.h"
#include "core/pictures/readers/bmp_header.h"
#include "core/pictures/readers/bmp_rows.h"

namespace morvane {

// The picture whose stored rows `rows` holds as `header` describes them: rows of the
// file's pixels, or for an RLE picture rows of one palette index a pixel, stored bottom
// first. Reading a row may read the file, so the picture is read by one caller at a time.
Picture bmpPicture(const BmpHeader& header, std::unique_ptr<BmpRows> rows);

}  // namespace morvane
