/*
 * Defined before the include so the listed names stay unqualified in the definitions.
 */
#define MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#include "core/pictures/readers/jpeg_library.h"

MORVANE_FORMAT_LIBRARY_DEFINITIONS(jpeg_library, MORVANE_SONAME_JPEG, "JPEG",
                                   MORVANE_JPEG_FUNCTIONS)
