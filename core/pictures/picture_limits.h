#pragma once

// What every reader checks before it decodes a pixel or allocates a buffer, so that a
// small file cannot claim a picture the program cannot convert or memory it has not.

#include <cstdint>
#include <string>

namespace morvane {

// The largest side of a picture: the run passes sides as 16-bit integers.
constexpr std::int64_t kMaxSide = 32767;

// Throws the run's overflow Error for a side above kMaxSide, width first:
// "<name>: overflow: picture width 40000 does not fit in 16 bits (at most 32767)".
void checkSides(const std::string& name, std::int64_t width, std::int64_t height);

// Buffers up to this many bytes are allocated whatever the file holds.
constexpr std::uint64_t kFreeBytes = std::uint64_t{64} << 20;
// No codec a reader uses expands its data more than this (LZW stays under 4096:1,
// deflate under 1032:1).
constexpr std::uint64_t kMaxExpansion = 4096;

// Throws Error("<name>: <what> too large: W × H from N bytes of data") when a buffer of
// `bytes` for a `what` of width × height exceeds kFreeBytes and more than kMaxExpansion
// times the `stored` bytes of data that are to fill it.
void refuseUnbacked(const std::string& name, std::uint64_t bytes, std::uint64_t stored,
                    const char* what, std::int64_t width, std::int64_t height);

// Deflate's greatest expansion: a length and a distance code of one bit each stand for
// at most 258 bytes, so no zlib stream gives more than 1032 bytes for each of its own
// (its headers and checksum only lower that).
constexpr std::uint64_t kDeflateExpansion = 1032;

// As refuseUnbacked, for a codec whose greatest expansion is known: throws its Error
// when the buffer of `bytes` exceeds kFreeBytes and the `produced` bytes the codec must
// give to fill it exceed `expansion` times the `stored` bytes of the codec's own data
// (a file that holds less cannot be whole).
void refuseUnproducible(const std::string& name, std::uint64_t bytes, std::uint64_t produced,
                        std::uint64_t stored, std::uint64_t expansion, const char* what,
                        std::int64_t width, std::int64_t height);

}  // namespace morvane
