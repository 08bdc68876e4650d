/*
 * Reads the first image of an icon or cursor file. parseIcoDirectory checks the header and the
 * first entry against the file's size, and decodeImage hands the bytes that entry points at to the
 * PNG or the bitmap decoder. decodeIco does this for a file in memory; readIco reads only the
 * directory and that one image where the descriptor is a regular file, and otherwise reads
 * everything and goes through decodeIco.
 */
#include "core/pictures/readers/ico_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/readers/bmp_reader.h"
#include "core/pictures/readers/png_reader.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

[[noreturn]] void fail(const std::string& name, const std::string& reason) {
    throw fileError(name, reason);
}

// The bytes of the header and the directory of an icon with `count` images.
std::size_t directoryBytes(std::size_t count) { return kHeaderSize + kEntrySize * count; }

// The first entry's image, a PNG file or a bitmap.
Picture decodeImage(std::span<const std::uint8_t> image, const std::string& name,
                    const LoadOptions& options) {
    // The size is tested first so that memcmp stays inside a short image; whatever lacks the
    // signature is taken as a bitmap.
    if (image.size() >= sizeof kPngSignature &&
        std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0)
        return decodePng(image, name, options);
    return decodeDib(image, name);
}

}  // namespace

bool looksLikeIco(std::span<const std::uint8_t> head) {
    // The length test comes first: the other tests read up to byte 5.
    return head.size() >= kHeaderSize && head[0] == 0 && head[1] == 0 &&
           (head[2] == 1 || head[2] == 2) && head[3] == 0 && le16(head.data() + 4) >= 1;
}

IcoEntry parseIcoDirectory(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                           const std::string& name) {
    // The head may be just the start of the file, so the directory is checked against the bytes at
    // hand and the image against fileSize.
    const std::uint64_t size = std::min<std::uint64_t>(fileSize, head.size());
    const std::uint8_t* d = head.data();
    if (size < kHeaderSize)
        fail(name, concat("truncated: ", size, " of ", kHeaderSize, " bytes of icon header"));
    const int type = le16(d + 2);
    if (le16(d) != 0 || (type != 1 && type != 2)) fail(name, "not a picture");
    const std::size_t count = le16(d + 4);
    if (count == 0) fail(name, "invalid image count 0");
    // Room for every counted entry is required, though only the first is used: a count of 3 needs
    // 6 + 3 × 16 = 54 bytes.
    if (size < directoryBytes(count))
        fail(name, concat("truncated: ", size - kHeaderSize, " of ", kEntrySize * count,
                          " bytes of icon directory"));

    const std::uint8_t* e = d + kHeaderSize;
    IcoEntry entry;
    entry.cursor = type == 2;
    // A side is stored in one byte, where 0 stands for 256.
    entry.width = e[0] == 0 ? 256 : e[0];
    entry.height = e[1] == 0 ? 256 : e[1];
    entry.size = le32(e + 8);
    entry.offset = le32(e + 12);
    // The image may not begin inside the header or directory.
    if (entry.offset < directoryBytes(count))
        fail(name, concat("invalid image offset ", entry.offset));
    // An offset beyond the end gives 0 instead of letting the unsigned subtraction wrap.
    const std::uint64_t available = fileSize > entry.offset ? fileSize - entry.offset : 0;
    if (available < entry.size)
        fail(name, concat("truncated: ", available, " of ", entry.size, " bytes of image data"));
    return entry;
}

Picture decodeIco(std::span<const std::uint8_t> file, const std::string& name,
                  const LoadOptions& options) {
    const IcoEntry entry = parseIcoDirectory(file, file.size(), name);
    // The subspan stays within the file because parseIcoDirectory has checked offset and size
    // against it.
    return decodeImage(file.subspan(entry.offset, entry.size), name, options);
}

Picture readIco(int fd, const std::string& name, const LoadOptions& options) {
    platform::FileStatus st;
    if (!platform::statusOf(fd, &st) || st.kind != platform::FileKind::Regular) {
        const std::vector<std::uint8_t> file = readWholeFile(fd, name);
        return decodeIco(file, name, options);
    }
    const std::uint64_t fileSize = st.size;
    // The header says how long the directory is; a head shorter than asked for is a
    // file that ends there.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeaderSize)));
    std::size_t got = readAt(fd, 0, head.data(), head.size(), name);
    if (got == kHeaderSize) {
        // A count of 2 makes the head 6 + 32 = 38 bytes, or less if the file ends sooner; the
        // second read fetches what follows the header.
        head.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(fileSize, directoryBytes(le16(head.data() + 4)))));
        got += readAt(fd, kHeaderSize, head.data() + kHeaderSize, head.size() - kHeaderSize, name);
    }
    // Cut to the bytes really read, so that zeros left by a short read are not parsed as entries.
    head.resize(got);
    const IcoEntry entry = parseIcoDirectory(head, fileSize, name);
    // Allocated only after the entry's size was found to fit in the file, so a false size cannot
    // ask for more than the file's length.
    std::vector<std::uint8_t> image(entry.size);
    if (readAt(fd, entry.offset, image.data(), image.size(), name) < image.size())
        fail(name, "truncated: the file became shorter while it was read");
    return decodeImage(image, name, options);
}

}  // namespace morvane
