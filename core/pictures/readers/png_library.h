/*
 * Redirects the plain libpng names used by the PNG reader to members of morvane::png_library, so
 * calls written in libpng's usual style go through the library that png_library::load brings in.
 * The load has to come before the first such call, as readPng and decodePng do. The redirecting
 * macros come after png.h, whose own declarations would otherwise be rewritten by them.
 */
#pragma once

// libpng, loaded when the first PNG file is read (core/pictures/readers/format_library.h):
// the reader calls these functions by their own names, and so do the library's
// own macros (png_jmpbuf).

#include <png.h>

#include "core/pictures/readers/format_library.h"

// A libpng function newly called by the reader needs an entry here and a matching define below.
// png_set_longjmp_fn belongs to the list although the reader never names it: png_jmpbuf expands to
// a call of it.
#define MORVANE_PNG_FUNCTIONS(X)                                                                 \
    X(png_create_read_struct)                                                                    \
    X(png_create_info_struct) X(png_destroy_read_struct) X(png_error) X(png_longjmp)             \
        X(png_set_longjmp_fn) X(png_get_channels) X(png_get_error_ptr) X(png_get_io_ptr)         \
            X(png_get_rowbytes) X(png_get_IHDR) X(png_get_PLTE) X(png_read_info) X(png_read_row) \
                X(png_read_end) X(png_set_benign_errors) X(png_set_compression_buffer_size)      \
                    X(png_set_crc_action) X(png_set_keep_unknown_chunks) X(png_set_read_fn)      \
                        X(png_set_sig_bytes) X(png_set_user_limits)

// This expansion has to stay above the defines, which would otherwise replace the bare names in
// the list by qualified ones. Where MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE is defined, the names
// stay libpng's own.
MORVANE_FORMAT_LIBRARY(png_library, MORVANE_PNG_FUNCTIONS)

#ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#define png_create_read_struct morvane::png_library::png_create_read_struct
#define png_create_info_struct morvane::png_library::png_create_info_struct
#define png_destroy_read_struct morvane::png_library::png_destroy_read_struct
#define png_error morvane::png_library::png_error
#define png_longjmp morvane::png_library::png_longjmp
#define png_set_longjmp_fn morvane::png_library::png_set_longjmp_fn
#define png_get_channels morvane::png_library::png_get_channels
#define png_get_error_ptr morvane::png_library::png_get_error_ptr
#define png_get_io_ptr morvane::png_library::png_get_io_ptr
#define png_get_rowbytes morvane::png_library::png_get_rowbytes
#define png_get_IHDR morvane::png_library::png_get_IHDR
#define png_get_PLTE morvane::png_library::png_get_PLTE
#define png_read_info morvane::png_library::png_read_info
#define png_read_row morvane::png_library::png_read_row
#define png_read_end morvane::png_library::png_read_end
#define png_set_benign_errors morvane::png_library::png_set_benign_errors
#define png_set_compression_buffer_size morvane::png_library::png_set_compression_buffer_size
#define png_set_crc_action morvane::png_library::png_set_crc_action
#define png_set_keep_unknown_chunks morvane::png_library::png_set_keep_unknown_chunks
#define png_set_read_fn morvane::png_library::png_set_read_fn
#define png_set_sig_bytes morvane::png_library::png_set_sig_bytes
#define png_set_user_limits morvane::png_library::png_set_user_limits
#endif
