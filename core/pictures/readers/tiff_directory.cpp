/*
 * Parses TIFF directories and JPEG markers straight from the file's bytes. The directory walk
 * settles the byte order from the first two bytes, then reads every later number of the header and
 * entries in that order. The JPEG walk hops from segment to segment by their lengths; the scan
 * count is meant to go on from the end it reports for the frame header. No state is kept between
 * calls, and unreadable data give an empty list, nullopt or the count so far.
 */
#include "core/pictures/readers/tiff_directory.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/files/file_read.h"

namespace morvane {
namespace {

// Reads exactly `n` bytes at `offset`; false when the file holds fewer.
bool readExactly(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t n) {
    int error = 0;
    return readAtMost(fd, offset, data, n, &error) == n;
}

// Puts a number together from 1 to 8 bytes in the file's order, whatever the machine's own: the
// bytes 01 02 give 258 when `big`, else 513.
struct Order {
    bool big = false;
    std::uint64_t get(const std::uint8_t* p, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[big ? bytes - 1 - i : i]} << (8 * i);
        return v;
    }
};

// Bytes of one value of a TIFF type, or 0 for a type TIFF does not define.
std::uint64_t valueBytes(std::uint16_t type) {
    switch (type) {
        case 1:  // BYTE
        case 2:  // ASCII
        case 6:  // SBYTE
        case 7:  // UNDEFINED
            return 1;
        case 3:  // SHORT
        case 8:  // SSHORT
            return 2;
        case 4:   // LONG
        case 9:   // SLONG
        case 11:  // FLOAT
        case 13:  // IFD
            return 4;
        case 5:   // RATIONAL
        case 10:  // SRATIONAL
        case 12:  // DOUBLE
        case 16:  // LONG8
        case 17:  // SLONG8
        case 18:  // IFD8
            return 8;
        default:
            return 0;
    }
}

// Bytes of one value of a TIFF type that holds integers, or 0.
int integerBytes(std::uint16_t type) {
    const bool integer = type == 1 || type == 3 || type == 4 || type == 6 || type == 8 ||
                         type == 9 || type == 13 || (type >= 16 && type <= 18);
    return integer ? static_cast<int>(valueBytes(type)) : 0;
}

}  // namespace

std::vector<TiffEntry> readFirstDirectory(int fd) {
    std::array<std::uint8_t, 16> head{};
    if (!readExactly(fd, 0, head.data(), 8)) return {};
    Order order;
    if (head[0] == 'M' && head[1] == 'M')
        order.big = true;
    else if (head[0] != 'I' || head[1] != 'I')
        return {};
    const std::uint64_t version = order.get(&head[2], 2);
    const bool bigTiff = version == 43;
    if (!bigTiff && version != 42) return {};
    // A classic header has 8 bytes, a BigTIFF one 16, so the longer read waits until the version
    // is known: a short classic file must not fail here.
    if (bigTiff && !readExactly(fd, 0, head.data(), 16)) return {};
    const std::uint64_t at = bigTiff ? order.get(&head[8], 8) : order.get(&head[4], 4);
    const int countBytes = bigTiff ? 8 : 2;
    const std::size_t entryBytes = bigTiff ? 20 : 12;
    const int fieldBytes = bigTiff ? 8 : 4;
    std::uint8_t countField[8] = {};
    if (!readExactly(fd, at, countField, static_cast<std::size_t>(countBytes))) return {};
    const std::uint64_t n = order.get(countField, countBytes);
    // Checked before the buffer is allocated: a BigTIFF count has 64 bits, and this bound keeps
    // the buffer to 65535 × 20 bytes.
    if (n == 0 || n > 65535) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * entryBytes);
    if (!readExactly(fd, at + static_cast<std::uint64_t>(countBytes), bytes.data(), bytes.size()))
        return {};
    std::vector<TiffEntry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = bytes.data() + i * entryBytes;
        TiffEntry entry;
        entry.tag = static_cast<std::uint16_t>(order.get(e, 2));
        entry.type = static_cast<std::uint16_t>(order.get(e + 2, 2));
        entry.count = bigTiff ? order.get(e + 4, 8) : order.get(e + 4, 4);
        const std::uint8_t* field = e + (bigTiff ? 12 : 8);
        entry.field = order.get(field, fieldBytes);
        const int size = integerBytes(entry.type);
        // A short value fills the first bytes of its field, so only `size` bytes are read: a
        // big-endian SHORT 3 is stored as 00 03 00 00, which gives 3 here but 196608 in `field`.
        // Signed values are not sign-extended: an SSHORT of -1 gives 65535.
        if (entry.count == 1 && size > 0 && size <= fieldBytes)
            entry.value = order.get(field, size);
        const std::uint64_t each = valueBytes(entry.type);
        // Dividing keeps a huge count from overflowing. In a classic file 2 SHORTs fit the 4-byte
        // field and `end` stays 0; 3 end at `field` + 6. An end past 64 bits becomes the greatest
        // value, so that it still compares as beyond the file.
        if (each > 0 && entry.count > static_cast<std::uint64_t>(fieldBytes) / each)
            entry.end = entry.count > (~std::uint64_t{0} - entry.field) / each
                            ? ~std::uint64_t{0}
                            : entry.field + entry.count * each;
        entries.push_back(entry);
    }
    return entries;
}

std::optional<JpegFrame> jpegFrame(int fd, std::uint64_t offset, std::uint64_t count) {
    const std::uint64_t end = offset + count;
    std::uint8_t b[9];
    if (count < 4 || !readExactly(fd, offset, b, 2) || b[0] != 0xff || b[1] != 0xd8)
        return std::nullopt;
    std::uint64_t at = offset + 2;
    // Marker segments, each a length after its marker, up to the frame header.
    for (int segments = 0; segments < 4096 && at + 4 <= end; ++segments) {
        if (!readExactly(fd, at, b, 4)) return std::nullopt;
        if (b[0] != 0xff) return std::nullopt;
        // Fill may repeat before a marker, so the walk moves on one byte and reads again; each
        // such byte uses up one of the 4096 rounds.
        if (b[1] == 0xff) {  // fill bytes
            ++at;
            continue;
        }
        const unsigned marker = b[1];
        if (marker == 0xda || marker == 0xd9) return std::nullopt;  // a scan, or the end
        const std::uint64_t length = std::uint64_t{b[2]} << 8 | b[3];
        // 0xc4, 0xc8 and 0xcc lie among the frame markers but start no frame: Huffman tables, a
        // reserved code and arithmetic-coding conditions.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // The 7 bytes are the length itself (2), the sample precision (1), the height (2) and
            // the width (2), so `b` now starts at the precision and the height comes first.
            if (length < 7 || !readExactly(fd, at + 4, b, 5)) return std::nullopt;
            JpegFrame f;
            f.width = static_cast<std::uint32_t>(b[3] << 8 | b[4]);
            f.height = static_cast<std::uint32_t>(b[1] << 8 | b[2]);
            f.progressive = (marker & 3) == 2;  // SOF2, SOF6, SOF10, SOF14
            f.end = at + 2 + length;
            return f;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 of length 16 is
        // followed by one at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

unsigned jpegScans(int fd, std::uint64_t from, std::uint64_t end, unsigned limit) {
    // In entropy-coded data 0xff is followed by 0 or a restart marker, so every 0xff
    // 0xda is a start of scan.
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    unsigned scans = 0;
    bool marker = false;  // the last byte read was 0xff
    for (std::uint64_t at = from; at < end && scans < limit;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
        int error = 0;
        const std::size_t got = readAtMost(fd, at, block.data(), want, &error);
        // The end of the file or a failed read: without this the loop would never advance.
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            // Tested before `marker` is updated, and `marker` outlives the block, so a 0xff that
            // ends one block still pairs with a 0xda that starts the next.
            if (marker && block[i] == 0xda) ++scans;
            marker = block[i] == 0xff;
        }
        at += got;
    }
    // The limit is tested between blocks only, so the last block may carry the count past it.
    return std::min(scans, limit);
}

}  // namespace morvane
