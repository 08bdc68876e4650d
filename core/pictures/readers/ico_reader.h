#pragma once

// Our reader of Windows icon (ICO) and cursor (CUR) files: a 6-byte header (reserved
// 0, type 1 for an icon or 2 for a cursor, the image count), a directory of 16-byte
// entries (width and height, 0 meaning 256, then the size and offset of the image),
// then the images. The picture is the first entry's image: a PNG file, or a bitmap
// without file header whose AND mask is ignored (decodeDib in bmp_reader.h). Alpha
// never changes a colour. Every size and offset is checked against the file before
// anything is read or allocated.

#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// True when `head` (the first bytes of a file, at least 6) starts like an icon or a
// cursor: 00 00 01 00 or 00 00 02 00, then an image count of at least 1.
bool looksLikeIco(std::span<const std::uint8_t> head);

struct IcoEntry {
    bool cursor = false;
    int width = 0;  // as the directory gives them: 1 ... 256
    int height = 0;
    std::uint32_t offset = 0;  // of the image in the file
    std::uint32_t size = 0;    // bytes of the image
};

// The first directory entry of the icon or cursor file of `fileSize` bytes whose
// header and directory `head` holds (its first 6 + 16 × count bytes, or more). Throws
// Error("<name>: <reason>"): "not a picture" (not an icon's header), "invalid image
// count 0", "truncated: 10 of 32 bytes of icon directory", "invalid image offset 4"
// (inside the directory), "truncated: 1000 of 2000000000 bytes of image data" (an
// image that does not lie inside the file).
IcoEntry parseIcoDirectory(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                           const std::string& name);

// Decodes a whole icon or cursor file held in `file`. Throws as parseIcoDirectory and
// the image's reader (decodePng, decodeDib) do, each message naming `name`.
Picture decodeIco(std::span<const std::uint8_t> file, const std::string& name,
                  const LoadOptions& options = {});

// Decodes the icon or cursor file open for reading as `fd` (read with pread from
// offset 0: the header, the directory, then the first image alone; the descriptor
// stays open and belongs to the caller). Throws as decodeIco, and
// "<name>: cannot read: <reason>".
Picture readIco(int fd, const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
