#pragma once

// Our own exact reader of Truevision (TGA) files: colour-mapped, true-colour and grey
// pictures (image types 1, 2, 3) and their run-length forms (9, 10, 11). True-colour
// pixels of 15 or 16 bits (5-5-5, the attribute bit ignored), 24 or 32 bits (B, G, R
// and alpha, which is ignored); grey pixels of 8 bits, or 16 (grey and alpha: the
// grey); colour maps of 15-, 16-, 24- or 32-bit entries whose first entry may stand
// for any index (indices outside the map are black). 5-bit channels are scaled to 8
// bits by rounding. The image-ID field is skipped by its length; rows run bottom to top
// or (descriptor bit 5) top to bottom, and right to left with descriptor bit 4. A 2.0
// footer ("TRUEVISION-XFILE.") and the extension area it points to end the data before
// them. Run-length packets may cross the end of a row, not the end of the picture.
// Pictures (but those stored right to left or with 16-bit indices) are read from the
// file as their rows are asked for, as uncompressed BMPs are, in memory that does not
// grow with the picture: run-length data is walked once first, which checks it and
// finds where each row starts. Others are held at 1 byte a pixel (grey, 8-bit colour
// map, the red alone of colours when options.colours is false) or 3 (R, G, B).
//
// The format has no signature: the loader takes a file as TGA by its name's extension
// and a plausible header, once no other format claims it.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `name` ends in one of the extensions TGA files carry: .tga, .icb, .vda or
// .vst, in any case.
bool hasTgaExtension(const std::string& name);

// True when `head` (the first bytes of a file, at least the 18 of the header) is a
// plausible TGA header: a known image type, a colour-map type (0 or 1) consistent with
// it, known pixel and colour-map entry depths, and sides of at least 1.
bool looksLikeTga(std::span<const std::uint8_t> head);

// Decodes the TGA file open for reading as `fd` (a regular file, read with pread from
// offset 0; the descriptor stays open and belongs to the caller). `name` is used only
// in messages. Throws Error("<name>: <reason>") for a file that is not a TGA picture,
// is damaged, truncated or too large, e.g.
// "a.tga: truncated: 1200 of 2880 bytes of pixel data", "a.tga: damaged TGA file: the
// RLE packet at byte 60 runs past the end of the picture"; before any buffer for the
// picture is allocated when the header alone shows it.
Picture readTga(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
