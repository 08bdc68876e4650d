#include "core/pictures/readers/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/error.h"
#include "core/base/names.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"

namespace morvane {
namespace {

// RLE output does not follow from the file size, so the index buffer is capped: never
// more than kMaxRlePixels, and above kFreeRlePixels only when the data could describe
// the picture with runs (at most 255 pixels per 2-byte code, i.e. < 128 per byte).
constexpr std::uint64_t kMaxRlePixels = std::uint64_t{1} << 31;
constexpr std::uint64_t kFreeRlePixels = std::uint64_t{1} << 24;
constexpr std::uint64_t kRlePixelsPerByte = 128;

constexpr std::size_t kFileHeaderSize = 14;
// Every header field, bit mask and palette entry lies in the first 14 + 124 + 16 + 1024
// bytes of a file; this many are read before the rest.
constexpr std::size_t kHeadBytes = 4096;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

// A mask as eight hexadecimal digits.
std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// One colour channel of a 16- or 32-bit pixel: its bits isolated by a contiguous mask,
// scaled to 0 ... 255 by rounding.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // mask >> shift; 0 for an absent channel

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
    int value(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<int>((v * 255 + max / 2) / max);
    }
};

// Where the rows of an uncompressed picture come from, in the order the file stores
// them (stored row 0 is the first row in the file).
class RowStore {
public:
    virtual ~RowStore() = default;
    // The bytes of stored row r, at least the row's pixels (the last row's padding
    // may be missing). Valid until the next call.
    virtual const std::uint8_t* storedRow(std::size_t r) = 0;
    // Rows read from the file called `name` as they are asked for are all read now.
    virtual void detachFrom(const std::string& /*name*/) {}
};

// Rows held in memory: `offset` bytes into the buffer, `stride` bytes apart.
class MemoryRows final : public RowStore {
public:
    MemoryRows(std::vector<std::uint8_t> bytes, std::size_t offset, std::size_t stride)
        : m_bytes(std::move(bytes)), m_offset(offset), m_stride(stride) {}
    const std::uint8_t* storedRow(std::size_t r) override {
        return m_bytes.data() + m_offset + r * m_stride;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_offset;
    std::size_t m_stride;
};

// Rows read from the open file when they are asked for, into one buffer that is
// reused: a row next to the ones held (in either direction) brings in a block of the
// rows that follow it that way; any other row is read alone. A file that became
// shorter since it was opened is an Error.
class StreamRows final : public RowStore {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    StreamRows(int fd, const std::string& name, std::uint64_t offset, std::size_t stride,
               std::size_t rowBytes, std::size_t rows)
        : m_fd(fd),
          m_name(name),
          m_offset(offset),
          m_stride(stride),
          m_rowBytes(rowBytes),
          m_rows(rows),
          m_block(std::max<std::size_t>(1, kBlockBytes / stride)) {}
    ~StreamRows() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    StreamRows(const StreamRows&) = delete;
    StreamRows& operator=(const StreamRows&) = delete;

    const std::uint8_t* storedRow(std::size_t r) override {
        if (r < m_first || r >= m_first + m_count) {
            if (m_count > 0 && r == m_first + m_count)
                load(r, std::min(m_block, m_rows - r));
            else if (m_count > 0 && r + 1 == m_first)
                load(r + 1 - std::min(m_block, r + 1), std::min(m_block, r + 1));
            else
                load(r, 1);
        }
        return m_buffer.get() + (r - m_first) * m_stride;
    }

    void detachFrom(const std::string& name) override {
        if (m_fd < 0 || !isFileNamed(m_fd, name)) return;
        load(0, m_rows);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void load(std::size_t first, std::size_t count) {
        m_count = 0;
        const std::size_t want = count * m_stride;
        if (want > m_capacity) {
            m_buffer.reset();
            m_capacity = 0;
            m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(want);
            m_capacity = want;
        }
        const std::size_t got = readAt(m_fd, m_offset + first * m_stride, m_buffer.get(), want, m_name);
        if (got < (count - 1) * m_stride + m_rowBytes)
            throw Error(displayName(m_name) +
                        ": truncated: the file became shorter while it was read");
        m_first = first;
        m_count = count;
    }

    int m_fd;
    std::string m_name;
    std::uint64_t m_offset;
    std::size_t m_stride;
    std::size_t m_rowBytes;
    std::size_t m_rows;
    std::size_t m_block;  // rows per block
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_first = 0;  // the stored rows m_first ... m_first + m_count - 1 are held
    std::size_t m_count = 0;
};

// Pixels read from rows of stored bytes: the file's own rows, or one palette index per
// pixel decoded from RLE data. Reading a row may read the file, so a source is used by
// one caller at a time.
class FileSource : public PixelSource {
public:
    FileSource(std::unique_ptr<RowStore> rows, int w, int h, bool topDown)
        : m_rows(std::move(rows)), m_width(w), m_height(h), m_topDown(topDown) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void detachFrom(const std::string& name) const override { m_rows->detachFrom(name); }

protected:
    // Row y, y = 0 being the top row.
    const std::uint8_t* row(int y) const {
        return m_rows->storedRow(static_cast<std::size_t>(m_topDown ? y : m_height - 1 - y));
    }

private:
    std::unique_ptr<RowStore> m_rows;
    int m_width;
    int m_height;
    bool m_topDown;
};

using Palette = std::array<Colour, 256>;  // entries past the file's palette are black

class PaletteSource final : public FileSource {
public:
    PaletteSource(std::unique_ptr<RowStore> rows, int w, int h, bool topDown, int bitCount, const Palette& palette)
        : FileSource(std::move(rows), w, h, topDown),
          m_bitCount(bitCount),
          m_palette(palette) {}

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y);
        const auto start = static_cast<unsigned>(x0);
        const auto count = static_cast<unsigned>(n);
        switch (m_bitCount) {
            case 8: {
                p += start;
                const Colour* palette = m_palette.data();
#pragma GCC unroll 4
                for (unsigned i = 0; i < count; ++i) out[i] = palette[p[i]];
                break;
            }
            case 4:
                for (unsigned x = start; x < start + count; ++x)
                    *out++ = m_palette[(p[x >> 1] >> (4 - 4 * (x & 1))) & 0x0f];
                break;
            case 2:
                for (unsigned x = start; x < start + count; ++x)
                    *out++ = m_palette[(p[x >> 2] >> (6 - 2 * (x & 3))) & 0x03];
                break;
            default:  // 1
                for (unsigned x = start; x < start + count; ++x)
                    *out++ = m_palette[(p[x >> 3] >> (7 - (x & 7))) & 0x01];
                break;
        }
    }

private:
    int m_bitCount;
    Palette m_palette;
};

class Rgb16Source final : public FileSource {
public:
    Rgb16Source(std::unique_ptr<RowStore> rows, int w, int h, bool topDown, const Channel& r, const Channel& g, const Channel& b)
        : FileSource(std::move(rows), w, h, topDown),
          m_colours(std::make_unique<Colour[]>(65536)) {
        for (std::uint32_t v = 0; v < 65536; ++v)
            m_colours[v] = makeColour(r.value(v), g.value(v), b.value(v));
    }

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 2 * x0;
        for (int i = 0; i < n; ++i, p += 2) out[i] = m_colours[u16(p)];
    }

private:
    std::unique_ptr<Colour[]> m_colours;
};

// B, G, R bytes to colours. Four pixels at a time where the processor can shuffle
// bytes (SSSE3, nearly every x86-64 one), one at a time elsewhere.
void unpackBgrScalar(const std::uint8_t* p, int n, Colour* out) {
    // B, G, R and the next byte, loaded as one little-endian word and byte-swapped,
    // give 0x00BBGGRR; the last pixel is read byte by byte so that no load passes
    // the end of the row.
    for (int i = 0; i + 1 < n; ++i, p += 3) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        out[i] = static_cast<Colour>(__builtin_bswap32(v) >> 8);
    }
    out[n - 1] = makeColour(p[2], p[1], p[0]);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void unpackBgrSsse3(const std::uint8_t* p, int n, Colour* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    int i = 0;
    // Each step loads 16 bytes for 4 pixels (12 bytes), so it runs only while 6 pixels
    // remain: no load passes the segment's last byte.
    for (; i + 6 <= n; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(bytes, order));
    }
    unpackBgrScalar(p + 3 * i, n - i, out + i);
}
#endif

void unpackBgr(const std::uint8_t* p, int n, Colour* out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && n >= 6) return unpackBgrSsse3(p, n, out);
#endif
    unpackBgrScalar(p, n, out);
}

class Rgb24Source final : public FileSource {
public:
    using FileSource::FileSource;

    void readRow(int y, int x0, int n, Colour* out) const override {
        unpackBgr(row(y) + 3 * x0, n, out);
    }
};

// 32-bit pixels whose channels are whole bytes (the default x8r8g8b8 and its reorderings).
class Rgb32ByteSource final : public FileSource {
public:
    Rgb32ByteSource(std::unique_ptr<RowStore> rows, int w, int h, bool topDown, int rByte, int gByte, int bByte)
        : FileSource(std::move(rows), w, h, topDown),
          m_r(rByte),
          m_g(gByte),
          m_b(bByte) {}

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 4 * x0;
        for (int i = 0; i < n; ++i, p += 4) out[i] = makeColour(p[m_r], p[m_g], p[m_b]);
    }

private:
    int m_r;
    int m_g;
    int m_b;
};

class Rgb32MaskSource final : public FileSource {
public:
    Rgb32MaskSource(std::unique_ptr<RowStore> rows, int w, int h, bool topDown, const Channel& r, const Channel& g, const Channel& b)
        : FileSource(std::move(rows), w, h, topDown), m_r(r), m_g(g), m_b(b) {}

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 4 * x0;
        for (int i = 0; i < n; ++i, p += 4) {
            const std::uint32_t v = u32(p);
            out[i] = makeColour(m_r.value(v), m_g.value(v), m_b.value(v));
        }
    }

private:
    Channel m_r;
    Channel m_g;
    Channel m_b;
};

class Decoder {
public:
    // `file` holds the whole file of `size` bytes, or, with a descriptor `fd` open on
    // it, at least its first min(size, kHeadBytes) bytes.
    Decoder(std::vector<std::uint8_t> file, std::size_t size, int fd, const std::string& name)
        : m_file(std::move(file)), m_size(size), m_fd(fd), m_name(name) {}

    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw Error(displayName(m_name) + ": " + reason);
    }
    void readHeader();
    void readMasks();
    void readPalette();
    Picture decodeUncompressed();
    Picture decodeRle();

    std::unique_ptr<RowStore> makeRows(std::size_t stride, std::size_t rowBytes);

    std::vector<std::uint8_t> m_file;
    std::size_t m_size;
    int m_fd;
    const std::string& m_name;

    std::size_t m_headerSize = 0;
    bool m_os2v1 = false;  // 12-byte header: 16-bit sides, 3-byte palette entries
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;  // absolute value
    bool m_topDown = false;
    int m_bitCount = 0;
    std::uint32_t m_compression = kRgb;
    std::uint32_t m_coloursUsed = 0;
    std::size_t m_pixelOffset = 0;
    std::size_t m_paletteStart = 0;
    Channel m_red, m_green, m_blue;
    Palette m_palette{};
};

void Decoder::readHeader() {
    const std::size_t size = m_size;
    const std::uint8_t* d = m_file.data();
    if (size < 2 || d[0] != 'B' || d[1] != 'M') fail("not a picture");
    if (size < kFileHeaderSize + 4) fail("truncated: no bitmap header");
    m_pixelOffset = u32(d + 10);
    m_headerSize = u32(d + kFileHeaderSize);
    const bool windows = m_headerSize == 40 || m_headerSize == 52 || m_headerSize == 56 ||
                         m_headerSize == 108 || m_headerSize == 124;
    const bool os2v2 = !windows && m_headerSize >= 16 && m_headerSize <= 64;
    m_os2v1 = m_headerSize == 12;
    if (!windows && !os2v2 && !m_os2v1)
        fail(concat("unsupported header size ", m_headerSize));
    if (size < kFileHeaderSize + m_headerSize)
        fail(concat("truncated: ", size - kFileHeaderSize, " of ", m_headerSize, " bytes of bitmap header"));

    // OS/2 2.x headers may stop after any field; the fields they leave out are 0.
    std::array<std::uint8_t, 124> h{};
    std::memcpy(h.data(), d + kFileHeaderSize, std::min<std::size_t>(m_headerSize, h.size()));
    int planes = 0;
    if (m_os2v1) {
        m_width = u16(h.data() + 4);
        m_height = u16(h.data() + 6);
        planes = u16(h.data() + 8);
        m_bitCount = u16(h.data() + 10);
    } else {
        m_width = s32(h.data() + 4);
        m_height = s32(h.data() + 8);
        planes = u16(h.data() + 12);
        m_bitCount = u16(h.data() + 14);
        m_compression = u32(h.data() + 16);
        m_coloursUsed = u32(h.data() + 32);
    }
    if (m_height < 0) {
        m_topDown = true;
        m_height = -m_height;
    }
    if (m_width < 1) fail(concat("invalid width ", m_width));
    if (m_height == 0) fail("invalid height 0");
    checkSides(m_name, m_width, m_height);
    if (planes != 1) fail(concat("invalid plane count ", planes));

    // OS/2 2.x gives 3 and 4 other meanings (Huffman 1D, RLE24); neither is supported.
    const bool known = m_compression == kRgb || m_compression == kRle8 ||
                       m_compression == kRle4 ||
                       (windows && (m_compression == kBitFields || m_compression == kAlphaBitFields));
    if (!known) fail(concat("unsupported compression ", m_compression));
    switch (m_bitCount) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32:
            break;
        default:
            fail(concat("unsupported bit count ", m_bitCount));
    }
    if (m_compression == kRle8 && m_bitCount != 8)
        fail(concat("RLE8 compression with ", m_bitCount, " bits per pixel"));
    if (m_compression == kRle4 && m_bitCount != 4)
        fail(concat("RLE4 compression with ", m_bitCount, " bits per pixel"));
    if ((m_compression == kBitFields || m_compression == kAlphaBitFields) && m_bitCount != 16 &&
        m_bitCount != 32)
        fail(concat("bit fields with ", m_bitCount, " bits per pixel"));
    if (m_topDown && (m_compression == kRle8 || m_compression == kRle4))
        fail("invalid top-down RLE picture");
}

void Decoder::readMasks() {
    std::size_t maskBytesAfterHeader = 0;
    if (m_bitCount == 16) {
        m_red = Channel(0x7c00);
        m_green = Channel(0x03e0);
        m_blue = Channel(0x001f);
    } else if (m_bitCount == 32) {
        m_red = Channel(0x00ff0000);
        m_green = Channel(0x0000ff00);
        m_blue = Channel(0x000000ff);
    }
    if (m_compression == kBitFields || m_compression == kAlphaBitFields) {
        // A 40-byte header is followed by the masks; longer headers hold them.
        const bool inHeader = m_headerSize >= 52;
        if (!inHeader) maskBytesAfterHeader = m_compression == kAlphaBitFields ? 16 : 12;
        const std::size_t at = kFileHeaderSize + 40;
        if (m_size < at + 12 + (m_compression == kAlphaBitFields ? 4 : 0))
            fail("truncated: no bit masks");
        const std::uint8_t* p = m_file.data() + at;
        const std::uint32_t r = u32(p), g = u32(p + 4), b = u32(p + 8);
        const bool hasAlpha = m_headerSize >= 56 || m_compression == kAlphaBitFields;
        const std::uint32_t a = hasAlpha ? u32(p + 12) : 0;
        m_red = Channel(r);
        m_green = Channel(g);
        m_blue = Channel(b);
        const Channel alpha(a);
        const std::uint32_t all = r | g | b | a;
        const bool overlap = (r & g) || (r & b) || (g & b) || (a & (r | g | b));
        const bool fits = m_bitCount == 32 || (all >> 16) == 0;
        if (!m_red.contiguous() || !m_green.contiguous() || !m_blue.contiguous() ||
            !alpha.contiguous() || overlap || !fits || (r | g | b) == 0)
            fail("invalid bit masks " + hex8(r) + " " + hex8(g) + " " + hex8(b));
    }
    m_paletteStart = kFileHeaderSize + m_headerSize + maskBytesAfterHeader;
    if (m_pixelOffset < m_paletteStart)
        fail(concat("invalid pixel data offset ", m_pixelOffset));
}

void Decoder::readPalette() {
    if (m_bitCount > 8) return;
    const std::size_t entrySize = m_os2v1 ? 3 : 4;
    const std::size_t full = std::size_t{1} << m_bitCount;
    std::size_t count = m_coloursUsed == 0 ? full : std::min<std::size_t>(m_coloursUsed, full);
    const std::size_t end = std::min(m_pixelOffset, m_size);
    count = std::min(count, end > m_paletteStart ? (end - m_paletteStart) / entrySize : 0);
    if (count == 0) fail("invalid palette");
    const std::uint8_t* p = m_file.data() + m_paletteStart;
    for (std::size_t i = 0; i < count; ++i, p += entrySize) m_palette[i] = makeColour(p[2], p[1], p[0]);
}

Picture Decoder::decodeUncompressed() {
    const auto w = static_cast<std::uint64_t>(m_width);
    const auto h = static_cast<std::uint64_t>(m_height);
    const auto bits = static_cast<std::uint64_t>(m_bitCount);
    const std::uint64_t stride = (w * bits + 31) / 32 * 4;
    // The last row's padding may be missing; every pixel must be present.
    const std::uint64_t needed = stride * (h - 1) + (w * bits + 7) / 8;
    const std::uint64_t available = m_size > m_pixelOffset ? m_size - m_pixelOffset : 0;
    if (available < needed)
        fail(concat("truncated: ", available, " of ", needed, " bytes of pixel data"));

    const auto iw = static_cast<int>(m_width);
    const auto ih = static_cast<int>(m_height);
    auto rows = makeRows(static_cast<std::size_t>(stride), static_cast<std::size_t>((w * bits + 7) / 8));
    switch (m_bitCount) {
        case 16:
            return Picture(std::make_shared<Rgb16Source>(std::move(rows), iw, ih,
                                                         m_topDown, m_red, m_green, m_blue));
        case 24:
            return Picture(
                std::make_shared<Rgb24Source>(std::move(rows), iw, ih, m_topDown));
        case 32: {
            const auto byteOf = [](const Channel& c) {
                return c.max == 0xff && c.shift % 8 == 0 ? c.shift / 8 : -1;
            };
            const int r = byteOf(m_red), g = byteOf(m_green), b = byteOf(m_blue);
            if (r >= 0 && g >= 0 && b >= 0)
                return Picture(std::make_shared<Rgb32ByteSource>(std::move(rows), iw, ih,
                                                                 m_topDown, r, g, b));
            return Picture(std::make_shared<Rgb32MaskSource>(std::move(rows), iw, ih,
                                                             m_topDown, m_red, m_green, m_blue));
        }
        default:
            return Picture(std::make_shared<PaletteSource>(std::move(rows), iw, ih,
                                                           m_topDown, m_bitCount, m_palette));
    }
}

std::unique_ptr<RowStore> Decoder::makeRows(std::size_t stride, std::size_t rowBytes) {
    if (m_fd < 0) return std::make_unique<MemoryRows>(std::move(m_file), m_pixelOffset, stride);
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fail(concat("cannot read: ", systemReason(errno)));
    return std::make_unique<StreamRows>(fd, m_name, m_pixelOffset, stride, rowBytes,
                                        static_cast<std::size_t>(m_height));
}

Picture Decoder::decodeRle() {
    const auto w = static_cast<std::size_t>(m_width);
    const auto h = static_cast<std::size_t>(m_height);
    const std::size_t size = m_file.size();
    const std::size_t available = size > m_pixelOffset ? size - m_pixelOffset : 0;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels > kMaxRlePixels || (pixels > kFreeRlePixels && pixels / kRlePixelsPerByte > available))
        fail(concat("picture too large: ", w, " × ", h, " from ", available, " bytes of RLE data"));

    const bool rle4 = m_compression == kRle4;
    const std::uint8_t* d = m_file.data();
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(pixels), 0);
    std::size_t p = m_pixelOffset;
    std::size_t x = 0;
    std::size_t y = 0;  // rows counted from the bottom
    const auto truncated = [this](std::size_t at) {
        fail(concat("truncated: RLE data ends at byte ", at, " before the end of the picture"));
    };
    // Pixels that fall outside the picture (runs past a row's end, as some encoders
    // write to pad rows to four bytes; deltas or rows past the top) are dropped. The
    // position may run past the picture, so each write is clipped to the row.
    const auto row = [&]() { return indices.data() + (h - 1 - y) * w; };
    const auto room = [&](std::size_t count) { return y < h && x < w ? std::min(count, w - x) : 0; };
    for (;;) {
        if (size < 2 || p > size - 2) {
            // Data that stops right after the last pixel is complete without an end code.
            if (y >= h || (y == h - 1 && x >= w)) break;
            truncated(std::min(p, size));
        }
        const std::size_t n = d[p];
        const std::uint8_t c = d[p + 1];
        p += 2;
        if (n > 0) {
            const std::size_t count = room(n);
            std::uint8_t* out = count > 0 ? row() + x : nullptr;
            if (rle4) {
                const auto hi = static_cast<std::uint8_t>(c >> 4);
                const auto lo = static_cast<std::uint8_t>(c & 0x0f);
                for (std::size_t i = 0; i < count; ++i) out[i] = (i & 1) ? lo : hi;
            } else if (count > 0) {
                std::memset(out, c, count);
            }
            x += n;
        } else if (c == 0) {  // end of line
            x = 0;
            if (y < h) ++y;
        } else if (c == 1) {  // end of bitmap
            break;
        } else if (c == 2) {  // delta
            if (p > size - 2) truncated(p);
            x = std::min(x + d[p], w);
            y = std::min<std::size_t>(y + d[p + 1], h);
            p += 2;
        } else {  // absolute run of c pixels, padded to an even number of bytes
            const std::size_t total = c;
            const std::size_t bytes = rle4 ? (total + 1) / 2 : total;
            if (size - p < bytes) truncated(size);
            const std::size_t count = room(total);
            const std::uint8_t* in = d + p;
            if (count > 0) {
                std::uint8_t* out = row() + x;
                if (rle4) {
                    for (std::size_t i = 0; i < count; ++i)
                        out[i] = static_cast<std::uint8_t>((in[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0f);
                } else {
                    std::memcpy(out, in, count);
                }
            }
            x = std::min(x + total, w);
            p += std::min(bytes + (bytes & 1), size - p);
        }
        x = std::min(x, w);
    }
    // One palette index per pixel, top row first.
    return Picture(std::make_shared<PaletteSource>(std::make_unique<MemoryRows>(std::move(indices), 0, w),
                                                   static_cast<int>(w), static_cast<int>(h), true, 8,
                                                   m_palette));
}

Picture Decoder::decode() {
    readHeader();
    readMasks();
    readPalette();
    if (m_compression == kRle8 || m_compression == kRle4) {
        // Runs are decoded from the whole file in memory.
        if (m_fd >= 0) {
            m_file = readWholeFile(m_fd, m_name);
            m_size = m_file.size();
            m_fd = -1;
        }
        return decodeRle();
    }
    return decodeUncompressed();
}

}  // namespace

bool looksLikeBmp(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

Picture decodeBmp(std::vector<std::uint8_t> file, const std::string& name) {
    const std::size_t size = file.size();
    return Decoder(std::move(file), size, -1, name).decode();
}

Picture openBmp(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return decodeBmp(readWholeFile(fd, name), name);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> head(std::min(size, kHeadBytes));
    const std::size_t got = readAt(fd, 0, head.data(), head.size(), name);
    // A file that is shorter than it was a moment ago is all in `head`. Small files
    // take the same path as large ones.
    if (got < head.size()) {
        head.resize(got);
        return decodeBmp(std::move(head), name);
    }
    return Decoder(std::move(head), size, fd, name).decode();
}

}  // namespace morvane
