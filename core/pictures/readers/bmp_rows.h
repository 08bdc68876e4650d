#pragma once

// Where the stored rows of a BMP picture come from: bytes in memory, or the open file,
// read as the rows are asked for. Stored row 0 is the first row in the file (the
// bottom row, unless the picture is stored top first). A store is used by one caller
// at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

class BmpRows {
public:
    virtual ~BmpRows() = default;
    // The bytes of stored row r, at least the row's pixels; valid until the next call.
    // May throw Error when the row has to be read from the file.
    virtual const std::uint8_t* storedRow(std::size_t r) = 0;
    // Rows read from the file called `name` as they are asked for are all read now.
    virtual void detachFrom(const std::string& /*name*/) {}
};

// Rows held in `bytes`, the first `offset` bytes in, `stride` bytes apart.
std::unique_ptr<BmpRows> bmpRowsInMemory(std::vector<std::uint8_t> bytes, std::size_t offset,
                                         std::size_t stride);

// `rows` rows of the file open as `fd`, the first `offset` bytes in, `stride` bytes apart,
// each holding `rowBytes` bytes of pixels. The store reads them through a descriptor
// of its own (the caller may close `fd`) into one buffer of about 1 MiB that is reused:
// a row next to the ones held, in either direction, brings in the block of rows that
// follow it that way; any other row is read alone. Throws
// Error("<name>: cannot read: <reason>") when the descriptor cannot be duplicated;
// reading a row throws Error("<name>: truncated: the file became shorter while it was
// read") when the file no longer holds it.
std::unique_ptr<BmpRows> bmpRowsFromFile(int fd, const std::string& name, std::uint64_t offset,
                                         std::size_t stride, std::size_t rowBytes,
                                         std::size_t rows);

}  // namespace morvane
