/*
 * Declares a pointer for each giflib function in the list and then redirects the plain names to
 * those pointers, so load() has to run before the first call.
 */
#pragma once

// giflib, loaded when the first GIF file is read (core/pictures/readers/format_library.h):
// the reader calls these functions by their own names.

#include <gif_lib.h>

#include "core/pictures/readers/format_library.h"

// A name added here needs a define below too, or the reader's calls would go to the global
// function instead of the pointer.
#define MORVANE_GIF_FUNCTIONS(X)                                                            \
    X(DGifOpen)                                                                             \
    X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetImageDesc) X(DGifGetLine) X(DGifGetCode) \
        X(DGifGetCodeNext) X(DGifGetExtension) X(DGifGetExtensionNext) X(GifErrorString)

// This stands before the defines because it needs the plain names, both to declare the pointers
// and to take the types of giflib's functions.
MORVANE_FORMAT_LIBRARY(gif_library, MORVANE_GIF_FUNCTIONS)

#ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#define DGifOpen morvane::gif_library::DGifOpen
#define DGifCloseFile morvane::gif_library::DGifCloseFile
#define DGifGetRecordType morvane::gif_library::DGifGetRecordType
#define DGifGetImageDesc morvane::gif_library::DGifGetImageDesc
#define DGifGetLine morvane::gif_library::DGifGetLine
#define DGifGetCode morvane::gif_library::DGifGetCode
#define DGifGetCodeNext morvane::gif_library::DGifGetCodeNext
#define DGifGetExtension morvane::gif_library::DGifGetExtension
#define DGifGetExtensionNext morvane::gif_library::DGifGetExtensionNext
#define GifErrorString morvane::gif_library::GifErrorString
#endif
