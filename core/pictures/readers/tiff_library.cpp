/*
 * Defined before the include, so that the header leaves libtiff's names unreplaced here.
 */
#define MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#include "core/pictures/readers/tiff_library.h"

MORVANE_FORMAT_LIBRARY_DEFINITIONS(tiff_library, MORVANE_SONAME_TIFF, "TIFF",
                                   MORVANE_TIFF_FUNCTIONS)
