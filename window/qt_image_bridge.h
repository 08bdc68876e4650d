#pragma once

// The bridge to Qt's image plugins, for the picture formats the core does not read
// (WBMP, MNG, ICNS and the other formats of the installed plugins). It holds the core's
// rules: the sides are checked from the header before anything is decoded, no
// decoded picture may exceed what a 32767 × 32767 picture takes at the depth read, a
// file that holds no picture is refused, and alpha never changes a colour.

#include <string>

#include "core/pictures/picture.h"

namespace morvane {

// A ForeignReader (core/pictures/readers/picture_loader.h): reads the file open as `fd`.
// Throws Error("<name>: <reason>"), e.g. "x.mng: damaged MNG file: it holds no frame".
Picture readWithQt(int fd, const std::string& name);

}  // namespace morvane
