#include "core/pictures/readers/bmp_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/error.h"
#include "core/pictures/picture_limits.h"

namespace morvane {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kLargestHeader = 124;

// Values of the compression field.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

// A mask as eight hexadecimal digits.
std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

bool isWindowsSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// OS/2 2.x headers may stop after any whole field of their 64-byte layout: four 4-byte
// fields after the first 16 bytes, four 2-byte ones after 40, four 4-byte ones after 48.
bool isOs2v2Size(std::uint32_t size) {
    return (size >= 16 && size <= 40 && size % 4 == 0) ||
           (size > 40 && size <= 48 && size % 2 == 0) || (size > 48 && size <= 64 && size % 4 == 0);
}

bool isContiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

// The bytes a header is parsed from: a BMP file's first bytes, or an icon's bitmap.
struct Input {
    const std::uint8_t* data;
    std::uint64_t size;  // of the file (data holds min(size, kBmpHeadBytes) bytes or more)
    std::size_t infoAt;  // where the bitmap header starts
    bool icon;           // no file header: the palette and the pixels follow the header
    const std::string& name;

    [[noreturn]] void fail(const std::string& reason) const { throw fileError(name, reason); }
    // A header whose fields contradict each other.
    [[noreturn]] void inconsistent(const std::string& reason) const {
        throw fileError(name, reason, ErrorKind::damaged);
    }
    // Bytes of the file from `at` on (0 past its end).
    std::uint64_t after(std::uint64_t at) const { return size > at ? size - at : 0; }
};

BmpHeader parseInfo(const Input& in, std::uint64_t fileOffset) {
    if (in.size < in.infoAt + 4) in.fail("truncated: no bitmap header");
    const std::uint32_t headerSize = le32(in.data + in.infoAt);
    const bool windows = isWindowsSize(headerSize);
    const bool os2v1 = headerSize == 12;  // 16-bit sides, 3-byte palette entries
    if (!windows && !os2v1 && !isOs2v2Size(headerSize))
        in.fail(concat("unsupported header size ", headerSize));
    if (in.size < in.infoAt + headerSize)
        in.fail(concat("truncated: ", in.after(in.infoAt), " of ", headerSize,
                       " bytes of bitmap header"));

    // OS/2 2.x headers may stop early; the fields they leave out are 0.
    std::array<std::uint8_t, kLargestHeader> h{};
    std::memcpy(h.data(), in.data + in.infoAt, std::min<std::size_t>(headerSize, h.size()));
    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    if (os2v1) {
        width = le16(h.data() + 4);
        height = le16(h.data() + 6);
        planes = le16(h.data() + 8);
        bitCount = le16(h.data() + 10);
    } else {
        width = s32(h.data() + 4);
        height = s32(h.data() + 8);
        planes = le16(h.data() + 12);
        bitCount = le16(h.data() + 14);
        compression = le32(h.data() + 16);
        coloursUsed = le32(h.data() + 32);
    }

    BmpHeader header;
    if (height < 0) {
        header.topDown = true;
        height = -height;
    }
    if (width < 1) in.fail(concat("invalid width ", width));
    if (height == 0) in.fail("invalid height 0");
    if (in.icon) {
        if (height % 2 != 0) in.fail(concat("invalid icon bitmap height ", height));
        height /= 2;
    }
    checkSides(in.name, width, height);
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    if (planes != 1) in.fail(concat("invalid plane count ", planes));

    // OS/2 2.x gives 3 and 4 other meanings (Huffman 1D, RLE24); neither is supported.
    const bool bitFields = windows && (compression == kBitFields || compression == kAlphaBitFields);
    if (compression != kRgb && compression != kRle8 && compression != kRle4 && !bitFields)
        in.fail(concat("unsupported compression ", compression));
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 &&
        bitCount != 24 && bitCount != 32)
        in.fail(concat("unsupported bit count ", bitCount));
    if (compression == kRle8 && bitCount != 8)
        in.inconsistent(concat("RLE8 compression with ", bitCount, " bits per pixel"));
    if (compression == kRle4 && bitCount != 4)
        in.inconsistent(concat("RLE4 compression with ", bitCount, " bits per pixel"));
    if (bitFields && bitCount != 16 && bitCount != 32)
        in.inconsistent(concat("bit fields with ", bitCount, " bits per pixel"));
    header.bitCount = bitCount;
    header.compression = compression == kRle8   ? BmpCompression::Rle8
                         : compression == kRle4 ? BmpCompression::Rle4
                         : bitFields            ? BmpCompression::BitFields
                                                : BmpCompression::None;
    if (header.topDown && header.rle()) in.fail("invalid top-down RLE picture");

    // Bit masks: the first three, and alpha, follow the 40-byte layout, inside longer
    // headers (52 bytes hold three, 56 and more four) and after a shorter one.
    if (bitCount == 16) {
        header.redMask = 0x7c00;
        header.greenMask = 0x03e0;
        header.blueMask = 0x001f;
    } else if (bitCount == 32) {
        header.redMask = 0x00ff0000;
        header.greenMask = 0x0000ff00;
        header.blueMask = 0x000000ff;
    }
    std::uint64_t masksAfterHeader = 0;
    if (bitFields) {
        const bool hasAlpha = headerSize >= 56 || compression == kAlphaBitFields;
        const std::uint64_t masks = hasAlpha ? 4 : 3;
        const std::uint64_t inHeader = std::min<std::uint64_t>(masks, (headerSize - 40) / 4);
        masksAfterHeader = 4 * (masks - inHeader);
        const std::uint64_t at = in.infoAt + 40;
        if (in.size < at + 4 * masks) in.fail("truncated: no bit masks");
        const std::uint8_t* p = in.data + at;
        const std::uint32_t r = le32(p), g = le32(p + 4), b = le32(p + 8);
        const std::uint32_t a = hasAlpha ? le32(p + 12) : 0;
        const bool overlap = (r & g) || (r & b) || (g & b) || (a & (r | g | b));
        const bool fits = bitCount == 32 || ((r | g | b | a) >> 16) == 0;
        if (!isContiguous(r) || !isContiguous(g) || !isContiguous(b) || !isContiguous(a) ||
            overlap || !fits || (r | g | b) == 0) {
            std::string masksText =
                concat("invalid bit masks ", hex8(r), " ", hex8(g), " ", hex8(b));
            if (hasAlpha) masksText.append(" ").append(hex8(a));
            in.fail(masksText);
        }
        header.redMask = r;
        header.greenMask = g;
        header.blueMask = b;
    }

    const std::uint64_t paletteStart = in.infoAt + headerSize + masksAfterHeader;
    const std::uint64_t entrySize = os2v1 ? 3 : 4;
    const std::uint64_t full = bitCount <= 8 ? std::uint64_t{1} << bitCount : 0;
    std::uint64_t entries = 0;     // palette entries to read
    std::uint64_t tableBytes = 0;  // bytes the palette must have in the file
    if (in.icon) {
        // The pixels follow the colour table, whose length the header gives (also for
        // more than 8 bits a pixel, where it is not used).
        const std::uint64_t table = coloursUsed != 0 ? coloursUsed : full;
        entries = std::min(table, full);
        tableBytes = table * entrySize;
        header.pixelOffset = paletteStart + tableBytes;
    } else {
        if (fileOffset < paletteStart) in.fail(concat("invalid pixel data offset ", fileOffset));
        header.pixelOffset = fileOffset;
        if (bitCount <= 8) {
            // The palette ends where the pixels start, whatever its count says.
            entries = std::min(coloursUsed == 0 ? full : std::min<std::uint64_t>(coloursUsed, full),
                               (fileOffset - paletteStart) / entrySize);
            if (entries == 0) in.fail("invalid palette");
            tableBytes = entries * entrySize;
        }
    }
    if (in.size < paletteStart + tableBytes)
        in.fail(
            concat("truncated: ", in.after(paletteStart), " of ", tableBytes, " bytes of palette"));
    const std::uint8_t* p = in.data + paletteStart;
    for (std::uint64_t i = 0; i < entries; ++i, p += entrySize)
        header.palette[i] = makeColour(p[2], p[1], p[0]);

    if (!header.rle()) {
        const auto bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount);
        header.stride = (bits + 31) / 32 * 4;
        header.rowBytes = (bits + 7) / 8;
        const std::uint64_t available = in.after(header.pixelOffset);
        if (available < header.pixelBytes())
            in.fail(concat("truncated: ", available, " of ", header.pixelBytes(),
                           " bytes of pixel data"));
    }
    return header;
}

}  // namespace

BmpHeader parseBmpHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                         const std::string& name) {
    // A head shorter than asked for is a file that ends there.
    const std::uint64_t size =
        head.size() < std::min<std::uint64_t>(fileSize, kBmpHeadBytes) ? head.size() : fileSize;
    const Input in{head.data(), size, kFileHeaderSize, false, name};
    if (size < 2 || head[0] != 'B' || head[1] != 'M') in.fail("not a picture");
    if (size < kFileHeaderSize + 4) in.fail("truncated: no bitmap header");
    return parseInfo(in, le32(head.data() + 10));
}

BmpHeader parseDibHeader(std::span<const std::uint8_t> dib, const std::string& name) {
    return parseInfo(Input{dib.data(), dib.size(), 0, true, name}, 0);
}

}  // namespace morvane
