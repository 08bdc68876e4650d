#pragma once

// Our own exact reader of X bitmaps: C source declaring the sides,
//   #define <name>_width W
//   #define <name>_height H
// in either order (other definitions, such as <name>_x_hot, are ignored; any other
// directive is refused), then the bits,
//   static [unsigned] char <name>_bits[] = { 0x.., ... };   (8-bit values)
//   static short <name>_bits[] = { 0x...., ... };          (16-bit words, the older form)
// <name> is a C name, or one with the dots and hyphens of a file name that writers keep
// (gs.t.bm_width, as Ghostscript's icons are written; my-icon_width).
// Numbers are read as C reads them: hexadecimal (0x...), octal (a leading 0: 010 is 8,
// 09 is refused) or decimal; C comments may stand between tokens. Bits
// run least significant first, each row padded to a whole value; a set bit is black, a
// clear bit white. Every pixel comes from the file and every value is a pixel: fewer or
// more values than the picture needs, a value that is not a number or does not fit, text
// after a side's value, a missing brace or a missing ';' after it is refused; anything
// may follow the ';'.
// The picture is held at 1 byte a pixel.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts with "#define" after white space
// and C comments that end within `head`, or with what a damaged one would leave: a line
// that starts with '#' and names a side (..._width, ..._height), or a first word one
// byte away from "#define" followed by a blank. Such a file is refused by readXbm, never
// taken for another format.
bool looksLikeXbm(std::span<const std::uint8_t> head);

// Decodes the X bitmap open for reading as `fd` (a regular file, read with pread from
// offset 0; the descriptor stays open and belongs to the caller). `name` is used only
// in messages. Throws Error("<name>: <reason>") for a file that is damaged
// ("a.xbm: damaged XBM file: value 7 is not a number"), truncated ("a.xbm: truncated:
// the file ends after 5 of 8 values") or whose picture is too large; before the
// picture is allocated when the definitions and the file's size show it.
Picture readXbm(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
