#pragma once

// The first directory of a TIFF file as it is stored, read apart from libtiff, so that
// the reader can tell what libtiff put up with: entries it ignored (a count it did not
// expect), values it guessed, tags given twice. And the size of the picture that a
// JPEG stream of a strip or tile holds.

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t field = 0;  // the value or offset field, as stored (8 bytes in BigTIFF)
    // The value, for one integer (BYTE, SHORT, LONG, LONG8 and their signed forms);
    // nullopt for other types and counts.
    std::optional<std::uint64_t> value;
    // Where the values end in the file when they lie outside the entry, else 0.
    std::uint64_t end = 0;
};

// The entries of the first directory of the TIFF file open as `fd` (classic or BigTIFF,
// either byte order), in stored order; empty when the header or the directory cannot
// be read (libtiff says why).
std::vector<TiffEntry> readFirstDirectory(int fd);

// The frame header of the JPEG stream of `count` bytes at `offset` of the file open as
// `fd`; nullopt when none is found before the first scan.
struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool progressive = false;
    std::uint64_t end = 0;  // where the header ends in the file
};
std::optional<JpegFrame> jpegFrame(int fd, std::uint64_t offset, std::uint64_t count);

// The number of scans that the JPEG data from `from` up to `end` of the file open as
// `fd` start (its start-of-scan markers), counted up to `limit`.
unsigned jpegScans(int fd, std::uint64_t from, std::uint64_t end, unsigned limit);

}  // namespace morvane
