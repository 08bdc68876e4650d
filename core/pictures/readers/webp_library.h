#pragma once

// libwebp and its demuxer, loaded when the first WebP file is read
// (core/pictures/readers/format_library.h): the reader calls these functions by their
// own names. The library's inline entry points (WebPGetFeatures, WebPInitDecoderConfig,
// WebPDemuxPartial) are macros here over the versioned functions they call.

#include <webp/decode.h>
#include <webp/demux.h>

#include "core/pictures/readers/format_library.h"

#define MORVANE_WEBP_FUNCTIONS(X) \
    X(WebPGetFeaturesInternal) X(WebPInitDecoderConfigInternal) X(WebPDecode) X(WebPFreeDecBuffer)
#define MORVANE_WEBP_DEMUX_FUNCTIONS(X) \
    X(WebPDemuxInternal)                \
    X(WebPDemuxDelete) X(WebPDemuxGetI) X(WebPDemuxGetFrame) X(WebPDemuxReleaseIterator)

MORVANE_FORMAT_LIBRARY(webp_library, MORVANE_WEBP_FUNCTIONS)
MORVANE_FORMAT_LIBRARY(webp_demux_library, MORVANE_WEBP_DEMUX_FUNCTIONS)

#ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
#define WebPGetFeatures(data, size, features) \
    morvane::webp_library::WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION)
#define WebPInitDecoderConfig(config) \
    morvane::webp_library::WebPInitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION)
#define WebPDecode morvane::webp_library::WebPDecode
#define WebPFreeDecBuffer morvane::webp_library::WebPFreeDecBuffer
#define WebPDemuxPartial(data, state) \
    morvane::webp_demux_library::WebPDemuxInternal(data, 1, state, WEBP_DEMUX_ABI_VERSION)
#define WebPDemuxDelete morvane::webp_demux_library::WebPDemuxDelete
#define WebPDemuxGetI morvane::webp_demux_library::WebPDemuxGetI
#define WebPDemuxGetFrame morvane::webp_demux_library::WebPDemuxGetFrame
#define WebPDemuxReleaseIterator morvane::webp_demux_library::WebPDemuxReleaseIterator
#endif
