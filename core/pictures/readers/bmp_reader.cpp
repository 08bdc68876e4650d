/*
 * Parses the header first on every path, then picks where the stored rows come from and passes
 * both to bmpPicture. Bytes already in memory are moved into a row store, the uncompressed rows of
 * a regular file stay on disk until asked for, and an icon's bitmap is copied because the caller
 * keeps its span. The pixel offset counts from the first byte parsed, so a row store must start at
 * that same byte or be given an adjusted offset.
 */
#include "core/pictures/readers/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/files/file_read.h"
#include "core/pictures/readers/bmp_header.h"
#include "core/pictures/readers/bmp_pixels.h"
#include "core/pictures/readers/bmp_rle.h"
#include "core/pictures/readers/bmp_rows.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

// The picture over bytes in memory that `header` was parsed from.
Picture pictureInMemory(const BmpHeader& header, std::vector<std::uint8_t> bytes,
                        const std::string& name) {
    const auto offset = static_cast<std::size_t>(header.pixelOffset);
    if (header.rle())
        return bmpPicture(header, bmpRleRows(std::move(bytes), offset, header.width, header.height,
                                             header.compression == BmpCompression::Rle4, name));
    return bmpPicture(
        header, bmpRowsInMemory(std::move(bytes), offset, static_cast<std::size_t>(header.stride)));
}

}  // namespace

bool looksLikeBmp(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

Picture decodeBmp(std::vector<std::uint8_t> file, const std::string& name,
                  const LoadOptions& /*options*/) {
    // `head` only views `file`, so the header has to be parsed before the bytes are moved on.
    const std::span<const std::uint8_t> head(file.data(), std::min(file.size(), kBmpHeadBytes));
    const BmpHeader header = parseBmpHeader(head, file.size(), name);
    return pictureInMemory(header, std::move(file), name);
}

Picture readBmp(int fd, const std::string& name, const LoadOptions& options) {
    platform::FileStatus st;
    // Without a usable size (a pipe, or a file that reports 0 bytes) there is nothing to check the
    // pixel range against, so the data is read to its end first.
    if (!platform::statusOf(fd, &st) || st.kind != platform::FileKind::Regular || st.size == 0)
        return decodeBmp(readWholeFile(fd, name), name, options);
    const std::uint64_t size = st.size;
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kBmpHeadBytes)));
    const std::size_t got = readAt(fd, 0, head.data(), head.size(), name);
    // A file that is shorter than it was a moment ago is all in `head`. Small files
    // take the same path as large ones.
    if (got < head.size()) {
        // With a reported size of 5000 and only 1000 bytes read, the header is checked against
        // 1000, the length really there.
        head.resize(got);
        return decodeBmp(std::move(head), name, options);
    }
    const BmpHeader header = parseBmpHeader(head, size, name);
    // Runs are decoded from the whole file in memory.
    if (header.rle()) return pictureInMemory(header, readWholeFile(fd, name), name);
    return bmpPicture(header, bmpRowsFromFile(fd, name, header.pixelOffset,
                                              static_cast<std::size_t>(header.stride),
                                              static_cast<std::size_t>(header.rowBytes),
                                              static_cast<std::size_t>(header.height)));
}

Picture decodeDib(std::span<const std::uint8_t> dib, const std::string& name) {
    const BmpHeader header = parseDibHeader(dib, name);
    if (header.rle()) return pictureInMemory(header, {dib.begin(), dib.end()}, name);
    // Only the colour rows are kept.
    const auto offset = static_cast<std::size_t>(header.pixelOffset);
    // A 3 × 2 picture of 24-bit pixels has stride 12 and rowBytes 9, so 12 * 1 + 9 = 21 bytes are
    // copied; the last row's padding may lie past the end of `dib`.
    const auto bytes = static_cast<std::size_t>(header.pixelBytes());
    return bmpPicture(header,
                      bmpRowsInMemory({dib.begin() + static_cast<std::ptrdiff_t>(offset),
                                       dib.begin() + static_cast<std::ptrdiff_t>(offset + bytes)},
                                      0, static_cast<std::size_t>(header.stride)));
}

}  // namespace morvane
