/*
 * Defines the two libraries the header declares; the macro set before the include keeps libwebp's
 * function names unreplaced here.
 */
#define MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#include "core/pictures/readers/webp_library.h"

MORVANE_FORMAT_LIBRARY_DEFINITIONS(webp_library, MORVANE_SONAME_WEBP, "WebP",
                                   MORVANE_WEBP_FUNCTIONS)
MORVANE_FORMAT_LIBRARY_DEFINITIONS(webp_demux_library, MORVANE_SONAME_WEBPDEMUX, "WebP",
                                   MORVANE_WEBP_DEMUX_FUNCTIONS)
