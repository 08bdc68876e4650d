#pragma once

// The colour names of the X11 colour database (X.Org's rgb.txt), as X pixmaps name
// their colours: "black", "LightSteelBlue3", "gray50", "dark slate grey".

#include <string_view>

#include "core/pictures/picture.h"

namespace morvane {

// The colour called `name`, or -1 when the database has no such name. Names are
// matched as X matches them: letters of either case, spaces ignored, "grey" and
// "gray" alike.
Colour x11Colour(std::string_view name);

}  // namespace morvane
