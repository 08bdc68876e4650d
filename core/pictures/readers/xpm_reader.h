#pragma once

// Our own exact reader of X pixmaps. XPM3 is C source, an array of strings:
//   /* XPM */
//   static char *<name>[] = {
//   "W H <colours> <characters a pixel> [<x_hot> <y_hot>] [XPMEXT]",
//   "<code> c <colour> [m <colour>] [g4 <colour>] [g <colour>] [s <symbol>]",  (each colour)
//   "<W codes>",                                                  (H rows, the top row first)
//   ["XPMEXT <name> ...", ..., "XPMENDEXT",]                                   (with XPMEXT)
//   };
// with C comments between the strings. XPM2 starts with the line "! XPM2" and gives the
// same strings as lines, without quotes (lines before the values line that start with '!'
// are comments). A pixel takes the colour of its code's c key, else g, g4, m (every colour
// a line gives must be one); a colour is #RGB, #RRGGBB, #RRRGGGBBB or #RRRRGGGGBBBB (each
// channel scaled to 8 bits exactly), a name of the X11 colour database, or None, which
// has no colour and gives black. Every pixel comes from the file: a string missing, short,
// long or left over, a code no colour has or two colours have, an unknown colour name, a
// damaged values line is refused. The picture is held at 1 byte a pixel (3 with more
// than 256 colours).

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file) starts with "/* XPM" (as "/* XPM */" and
// its damaged forms do), or with the line "! XPM2".
bool looksLikeXpm(std::span<const std::uint8_t> head);

// Decodes the X pixmap open for reading as `fd` (a regular file, read with pread from
// offset 0; the descriptor stays open and belongs to the caller). `name` is used only
// in messages. Throws Error("<name>: <reason>") for a file that is damaged
// ("a.xpm: damaged XPM file: row 3 holds 15 characters, not 16"), truncated ("a.xpm:
// truncated: the file ends after 5 of 8 rows") or whose picture is too large; the values
// line is checked against the file's size before the picture is allocated.
Picture readXpm(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
