#pragma once

// The readers of the core, one row a format, in the order the loader tries them: the one
// place a format is named. A row says how a file of its format is recognised, how it is
// read from an open file and from bytes in memory (the fuzzers, the tests), the library
// it needs, and the name messages give the format. The build reads each row's format and
// library from reader_table.cpp (cmake/Formats.cmake: the libraries' sonames and
// packages, the fixtures' links, one fuzzer a row read).
//
// A file is the first row's whose test takes its first bytes: the row's signature
// test, or a cut signature (a whole file shorter than the signature that begins as it
// does, which the reader then refuses as cut). A row with a name rule takes only files
// so named, and, when no row takes the file by its content, every file so named. A row
// without a reader is a format recognised but not read: the foreign reader may read it
// (picture_loader.h); when it does not, the file is refused as "<name>: SVG pictures
// are not read".

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// `bytes` with '.' for any byte; the file must hold at least `distinctive` of them.
struct CutSignature {
    std::string_view bytes;
    std::size_t distinctive = 0;
};

struct ReaderRow {
    const char* format;   // "png": the fuzzer's name (png_fuzzer) and its seeds' folder
    const char* library;  // as cmake/Formats.cmake names it; "" for none
    const char* display;  // "PNG", as messages name the format
    // Takes the first bytes of a file (at most headBytes of them).
    bool (*looksLike)(std::span<const std::uint8_t> head) = nullptr;
    std::size_t headBytes = 32;
    std::array<CutSignature, 2> cut = {};
    bool (*named)(const std::string& name) = nullptr;
    // Reads the file open as `fd` (pread from offset 0, the descriptor left as it was).
    Picture (*read)(int fd, const std::string& name, const LoadOptions& options) = nullptr;
    // Decodes a whole file held in memory, as `read` does; nullptr for none.
    Picture (*decode)(std::span<const std::uint8_t> bytes, const std::string& name,
                      const LoadOptions& options) = nullptr;
    // False when the reader also reads files that the loader gives another row or the
    // foreign reader (the fuzzers check that the loader gives every row the files its
    // reader reads, where this is true).
    bool givenAllItReads = true;
};

// Every row, in the loader's order: the formats read, then those only recognised.
std::span<const ReaderRow> readerTable();

// The most first bytes any row looks at.
std::size_t readerHeadBytes();

// The row that takes the file named `name` whose first bytes (readerHeadBytes() of them,
// or the whole file) are `head`; nullptr when none does.
const ReaderRow* readerFor(std::span<const std::uint8_t> head, const std::string& name);

// The row of `format` ("png"); nullptr when there is none.
const ReaderRow* readerOf(std::string_view format);

}  // namespace morvane
