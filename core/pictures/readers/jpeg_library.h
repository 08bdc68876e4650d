/*
 * One list of names feeds the declarations here and the definitions in jpeg_library.cpp, and the
 * defines at the end send calls by plain name to morvane::jpeg_library. Code calls
 * jpeg_library::load before any of them, as readJpeg does first. jpeglib.h is included above the
 * defines, so its own prototypes are parsed under their real names.
 */
#pragma once

// libjpeg, loaded when the first JPEG file is read (core/pictures/readers/format_library.h):
// the reader calls these functions by their own names, and so do the library's
// own macros (jpeg_create_decompress).

#include <cstdio>

#include <jpeglib.h>

#include "core/pictures/readers/format_library.h"

// A function added here needs its define below too: without it a plain call means the prototype in
// jpeglib.h, not the loaded function.
#define MORVANE_JPEG_FUNCTIONS(X)                                                 \
    X(jpeg_std_error)                                                             \
    X(jpeg_CreateDecompress)                                                      \
    X(jpeg_destroy_decompress) X(jpeg_read_header) X(jpeg_has_multiple_scans)     \
        X(jpeg_start_decompress) X(jpeg_read_scanlines) X(jpeg_finish_decompress) \
            X(jpeg_resync_to_restart) X(jpeg_consume_input) X(jpeg_start_output)  \
                X(jpeg_finish_output) X(jpeg_skip_scanlines)

// Stands before the defines, which would otherwise turn each name in the list into a qualified
// one.
MORVANE_FORMAT_LIBRARY(jpeg_library, MORVANE_JPEG_FUNCTIONS)

#ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#define jpeg_std_error morvane::jpeg_library::jpeg_std_error
#define jpeg_CreateDecompress morvane::jpeg_library::jpeg_CreateDecompress
#define jpeg_destroy_decompress morvane::jpeg_library::jpeg_destroy_decompress
#define jpeg_read_header morvane::jpeg_library::jpeg_read_header
#define jpeg_has_multiple_scans morvane::jpeg_library::jpeg_has_multiple_scans
#define jpeg_start_decompress morvane::jpeg_library::jpeg_start_decompress
#define jpeg_read_scanlines morvane::jpeg_library::jpeg_read_scanlines
#define jpeg_finish_decompress morvane::jpeg_library::jpeg_finish_decompress
#define jpeg_resync_to_restart morvane::jpeg_library::jpeg_resync_to_restart
#define jpeg_consume_input morvane::jpeg_library::jpeg_consume_input
#define jpeg_start_output morvane::jpeg_library::jpeg_start_output
#define jpeg_finish_output morvane::jpeg_library::jpeg_finish_output
#define jpeg_skip_scanlines morvane::jpeg_library::jpeg_skip_scanlines
#endif
