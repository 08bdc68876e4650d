/*
 * Lets code written against libtiff's usual names call the functions of the namespace tiff_library
 * instead. One list names the functions for the macros that declare and define them, and a #define
 * for each then redirects the plain name. The order matters: tiffio.h comes first, because its own
 * declarations would not compile once the names were replaced. readTiff calls tiff_library::load
 * before it uses any of them.
 */
#pragma once

// libtiff, loaded when the first TIFF file is read (core/pictures/readers/format_library.h):
// the reader calls these functions by their own names. Loading libtiff and the
// libraries it needs is the largest start-up cost a run could pay for nothing.

#include <tiffio.h>

#include "core/pictures/readers/format_library.h"

// A function the reader starts to use needs an entry here and a #define below. With the entry
// alone, a plain call would still mean the function tiffio.h declares, and so need libtiff when
// the program is linked. The #defines take no arguments, so that a name also works without a call,
// as TIFFOpenOptionsFree does when the reader passes it as a deleter.
#define MORVANE_TIFF_FUNCTIONS(X)                                                                  \
    X(TIFFClientOpenExt)                                                                           \
    X(TIFFClose)                                                                                   \
    X(TIFFComputeStrip) X(TIFFComputeTile) X(TIFFFieldPassCount) X(TIFFFieldReadCount)             \
        X(TIFFFindCODEC) X(TIFFFindField) X(TIFFGetField) X(TIFFGetFieldDefaulted)                 \
            X(TIFFGetStrileByteCountWithErr) X(TIFFGetStrileOffsetWithErr)                         \
                X(TIFFIsCODECConfigured) X(TIFFIsTiled) X(TIFFNumberOfStrips) X(TIFFNumberOfTiles) \
                    X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree)                                 \
                        X(TIFFOpenOptionsSetErrorHandlerExtR)                                      \
                            X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFReadEncodedStrip)        \
                                X(TIFFReadEncodedTile) X(TIFFReadScanline) X(TIFFReadTile)         \
                                    X(TIFFScanlineSize) X(TIFFSetErrorHandler) X(TIFFSetField)     \
                                        X(TIFFSetWarningHandler) X(TIFFStripSize)                  \
                                            X(TIFFTileRowSize) X(TIFFTileSize)

// Must stand above the #defines: the list is expanded where it is used, and below them its names
// could turn into qualified ones. The file that holds the definitions uses the list after this
// header, which is why it has the #defines left out.
MORVANE_FORMAT_LIBRARY(tiff_library, MORVANE_TIFF_FUNCTIONS)

#ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#define TIFFClientOpenExt morvane::tiff_library::TIFFClientOpenExt
#define TIFFClose morvane::tiff_library::TIFFClose
#define TIFFComputeStrip morvane::tiff_library::TIFFComputeStrip
#define TIFFComputeTile morvane::tiff_library::TIFFComputeTile
#define TIFFFieldPassCount morvane::tiff_library::TIFFFieldPassCount
#define TIFFFieldReadCount morvane::tiff_library::TIFFFieldReadCount
#define TIFFFindField morvane::tiff_library::TIFFFindField
#define TIFFFindCODEC morvane::tiff_library::TIFFFindCODEC
#define TIFFGetField morvane::tiff_library::TIFFGetField
#define TIFFGetFieldDefaulted morvane::tiff_library::TIFFGetFieldDefaulted
#define TIFFGetStrileByteCountWithErr morvane::tiff_library::TIFFGetStrileByteCountWithErr
#define TIFFGetStrileOffsetWithErr morvane::tiff_library::TIFFGetStrileOffsetWithErr
#define TIFFIsCODECConfigured morvane::tiff_library::TIFFIsCODECConfigured
#define TIFFIsTiled morvane::tiff_library::TIFFIsTiled
#define TIFFNumberOfStrips morvane::tiff_library::TIFFNumberOfStrips
#define TIFFNumberOfTiles morvane::tiff_library::TIFFNumberOfTiles
#define TIFFOpenOptionsAlloc morvane::tiff_library::TIFFOpenOptionsAlloc
#define TIFFOpenOptionsFree morvane::tiff_library::TIFFOpenOptionsFree
#define TIFFOpenOptionsSetErrorHandlerExtR morvane::tiff_library::TIFFOpenOptionsSetErrorHandlerExtR
#define TIFFOpenOptionsSetWarningHandlerExtR \
    morvane::tiff_library::TIFFOpenOptionsSetWarningHandlerExtR
#define TIFFReadEncodedStrip morvane::tiff_library::TIFFReadEncodedStrip
#define TIFFReadEncodedTile morvane::tiff_library::TIFFReadEncodedTile
#define TIFFReadScanline morvane::tiff_library::TIFFReadScanline
#define TIFFReadTile morvane::tiff_library::TIFFReadTile
#define TIFFScanlineSize morvane::tiff_library::TIFFScanlineSize
#define TIFFSetErrorHandler morvane::tiff_library::TIFFSetErrorHandler
#define TIFFSetField morvane::tiff_library::TIFFSetField
#define TIFFSetWarningHandler morvane::tiff_library::TIFFSetWarningHandler
#define TIFFStripSize morvane::tiff_library::TIFFStripSize
#define TIFFTileRowSize morvane::tiff_library::TIFFTileRowSize
#define TIFFTileSize morvane::tiff_library::TIFFTileSize
#endif
