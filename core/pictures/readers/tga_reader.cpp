#include "core/pictures/readers/tga_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/error.h"
#include "core/base/names.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/bmp_header.h"
#include "core/pictures/readers/bmp_pixels.h"
#include "core/pictures/readers/bmp_rows.h"
#include "core/pictures/stored_picture.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;             // extension and developer offsets, signature
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // stored with its terminating zero
constexpr std::size_t kExtensionSize = 495;
constexpr int kMaxRun = 128;  // pixels per RLE packet

enum class Kind { Mapped, TrueColour, Grey };

struct Header {
    int idLength = 0;
    int mapType = 0;
    int imageType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;

    Kind kind() const {
        return (imageType & 7) == 1   ? Kind::Mapped
               : (imageType & 7) == 2 ? Kind::TrueColour
                                      : Kind::Grey;
    }
    bool rle() const { return (imageType & 8) != 0; }
    bool topDown() const { return (descriptor & 0x20) != 0; }
    bool rightToLeft() const { return (descriptor & 0x10) != 0; }
    std::size_t pixelBytes() const { return static_cast<std::size_t>(depth + 7) / 8; }
    std::size_t mapBytes() const {
        return mapType == 1 ? static_cast<std::size_t>(mapLength) *
                                  static_cast<std::size_t>((mapEntryBits + 7) / 8)
                            : 0;
    }
};

Header parseHeader(const std::uint8_t* d) {
    Header h;
    h.idLength = d[0];
    h.mapType = d[1];
    h.imageType = d[2];
    h.mapFirst = le16(d + 3);
    h.mapLength = le16(d + 5);
    h.mapEntryBits = d[7];
    h.width = le16(d + 12);
    h.height = le16(d + 14);
    h.depth = d[16];
    h.descriptor = d[17];
    return h;
}

bool knownImageType(int type) {
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}
bool knownEntryBits(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool knownDepth(Kind kind, int depth) {
    switch (kind) {
        case Kind::Mapped:
            return depth == 8 || depth == 16;
        case Kind::TrueColour:
            return knownEntryBits(depth);
        case Kind::Grey:
            return depth == 8 || depth == 16;
    }
    return false;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Mapped:
            return "colour-mapped";
        case Kind::TrueColour:
            return "true-colour";
        case Kind::Grey:
            return "grey";
    }
    return "";
}

// A 15- or 16-bit pixel or map entry: x RRRRR GGGGG BBBBB, the top bit ignored.
Colour colour555(int v) {
    return makeColour(scaleToByte(static_cast<unsigned>((v >> 10) & 31), 31),
                      scaleToByte(static_cast<unsigned>((v >> 5) & 31), 31),
                      scaleToByte(static_cast<unsigned>(v & 31), 31));
}

// A pixel or map entry of 15, 16, 24 or 32 bits (B, G, R, alpha).
Colour colourOf(const std::uint8_t* p, int bits) {
    if (bits <= 16) return colour555(le16(p));
    return makeColour(p[2], p[1], p[0]);
}

// Where a stored row's pixels start in run-length data: the offset of the next byte,
// the pixels left of the packet under way there (0: a packet starts) and, for a run,
// its pixel.
struct RowStart {
    std::uint64_t at = 0;
    int left = 0;
    bool run = false;
    std::array<std::uint8_t, 4> pixel{};
};

// The stored rows of run-length data whose packets were walked before (every row's
// start known, the data checked to describe the whole picture), each decoded from the
// file when it is asked for. The bytes are read through a descriptor of its own into a
// block of about 1 MiB: rows next to each other, in either direction, come from one
// read.
class RleRows final : public BmpRows {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    RleRows(int fd, const std::string& name, std::vector<RowStart> starts, std::uint64_t end,
            std::size_t width, std::size_t pixelBytes)
        : m_fd(fd),
          m_name(name),
          m_starts(std::move(starts)),
          m_end(end),
          m_width(width),
          m_pixelBytes(pixelBytes),
          m_row(width * pixelBytes) {}
    ~RleRows() override {
        if (m_fd >= 0) platform::closeFile(m_fd);
    }
    RleRows(const RleRows&) = delete;
    RleRows& operator=(const RleRows&) = delete;

    const std::uint8_t* storedRow(std::size_t r) override {
        if (r == m_decoded) return m_row.data();
        const RowStart& start = m_starts[r];
        const std::uint64_t until = r + 1 < m_starts.size() ? m_starts[r + 1].at : m_end;
        hold(start.at, until);
        const std::uint8_t* p = m_block.get() + (start.at - m_blockStart);
        const std::uint8_t* const end = m_block.get() + (until - m_blockStart);
        const std::size_t size = m_pixelBytes;
        std::size_t left = static_cast<std::size_t>(start.left);
        bool run = start.run;
        std::array<std::uint8_t, 4> pixel = start.pixel;
        m_decoded = static_cast<std::size_t>(-1);
        for (std::size_t x = 0; x < m_width;) {
            if (left == 0) {
                if (p == end) changed();
                run = (*p & 0x80) != 0;
                left = (*p++ & 0x7fu) + 1;
                if (run) {
                    if (static_cast<std::size_t>(end - p) < size) changed();
                    std::memcpy(pixel.data(), p, size);
                    p += size;
                }
            }
            const std::size_t n = std::min(left, m_width - x);
            std::uint8_t* out = m_row.data() + x * size;
            if (run) {
                for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * size, pixel.data(), size);
            } else {
                if (static_cast<std::size_t>(end - p) < n * size) changed();
                std::memcpy(out, p, n * size);
                p += n * size;
            }
            x += n;
            left -= n;
        }
        m_decoded = r;
        return m_row.data();
    }

    void detachFrom(const std::string& name) override {
        if (m_fd < 0 || !isFileNamed(m_fd, name)) return;
        hold(m_starts[0].at, m_end, true);
        platform::closeFile(m_fd);
        m_fd = -1;
    }

private:
    [[noreturn]] void changed() const {
        throw fileError(m_name, "damaged TGA file: its run-length data changed while it was read");
    }

    // Makes the block hold the bytes from `from` to `until`; `whole`: all the data.
    void hold(std::uint64_t from, std::uint64_t until, bool whole = false) {
        if (from >= m_blockStart && until <= m_blockStart + m_held) return;
        const std::uint64_t first = m_starts[0].at;
        std::uint64_t start = from;
        std::size_t size =
            static_cast<std::size_t>(std::max<std::uint64_t>(kBlockBytes, until - from));
        if (whole) {
            start = first;
            size = static_cast<std::size_t>(m_end - first);
        } else if (from < m_blockStart) {  // going back: the block ends with these bytes
            start = std::max(first, until > size ? until - size : 0);
        }
        if (size > m_capacity) {
            m_block.reset();
            m_held = 0;
            m_block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            m_capacity = size;
        }
        m_held = 0;
        const std::size_t got = readAt(m_fd, start, m_block.get(), size, m_name);
        if (start + got < until)
            throw fileError(m_name, "truncated: the file became shorter while it was read");
        m_blockStart = start;
        m_held = got;
    }

    int m_fd;
    std::string m_name;
    std::vector<RowStart> m_starts;
    std::uint64_t m_end;  // where the last row's data ends
    std::size_t m_width;
    std::size_t m_pixelBytes;
    std::vector<std::uint8_t> m_row;
    std::size_t m_decoded = static_cast<std::size_t>(-1);  // the row m_row holds
    std::unique_ptr<std::uint8_t[]> m_block;
    std::size_t m_capacity = 0;
    std::uint64_t m_blockStart = 0;  // the file's bytes m_blockStart ... + m_held are held
    std::size_t m_held = 0;
};

class Decoder {
public:
    Decoder(int fd, const std::string& name, const LoadOptions& options)
        : m_fd(fd), m_name(name), m_options(options) {}
    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    void readHeader();
    void readColourMap(std::uint64_t offset);
    // The greatest red value of the file's colours: 31 for 5-bit channels.
    unsigned redMax() const;
    // Uncompressed pixels laid out as a BMP's, read from the file as rows are asked for;
    // a null picture for the layouts a BMP's rows cannot stand for.
    Picture streamed(std::uint64_t pixelOffset) const;
    // Walks the run-length packets from `pixelOffset`, as fillRow reads them, without
    // copying a pixel: where each stored row starts, and where the last ends.
    std::vector<RowStart> rowStarts(std::uint64_t pixelOffset, std::uint64_t* end) const;
    void fillRow(ByteStream& in, std::uint8_t* row);
    // Converts a row as stored to `channels` bytes a pixel (3: R, G, B; 1: the grey
    // level, the index or the red alone).
    void convertRow(const std::uint8_t* in, std::uint8_t* out, std::size_t channels) const;

    int m_fd;
    const std::string& m_name;
    LoadOptions m_options;
    std::uint64_t m_size = 0;
    // Where the data may end: the extension area, the footer or the file's end.
    std::uint64_t m_dataEnd = 0;
    Header m_header;
    std::vector<Colour> m_map;  // colour of each index; indices outside the map are black
    // The RLE packet under way: where it starts, pixels left of it, and for a run its pixel.
    std::uint64_t m_packetAt = 0;
    int m_left = 0;
    bool m_run = false;
    std::array<std::uint8_t, 4> m_runPixel{};
};

void Decoder::readHeader() {
    m_size = regularFileSize(m_fd, m_name);
    std::uint8_t d[kHeaderSize];
    const std::size_t got = readAt(m_fd, 0, d, kHeaderSize, m_name);
    if (got < kHeaderSize)
        fail(concat("truncated: ", got, " of ", kHeaderSize, " bytes of TGA header"));
    const Header h = parseHeader(d);
    if (h.imageType == 0) fail("no picture in the TGA file (image type 0)");
    if (!knownImageType(h.imageType)) fail(concat("unsupported TGA image type ", h.imageType));
    if (h.mapType > 1) fail(concat("damaged TGA file: colour map type ", h.mapType));
    if (h.kind() == Kind::Mapped && (h.mapType != 1 || h.mapLength == 0))
        fail("damaged TGA file: a colour-mapped picture without a colour map");
    if (h.mapType == 1 && !knownEntryBits(h.mapEntryBits))
        fail(concat("unsupported TGA colour map entry size ", h.mapEntryBits, " bits"));
    if (!knownDepth(h.kind(), h.depth))
        fail(concat("unsupported depth ", h.depth, " bits for a ", kindName(h.kind()),
                    " TGA picture"));
    if (h.width == 0 || h.height == 0)
        fail(concat("damaged TGA file: picture size ", h.width, " × ", h.height));
    if ((h.descriptor & 0xc0) != 0) fail("unsupported TGA file: interleaved rows");
    checkSides(m_name, h.width, h.height);
    m_header = h;

    m_dataEnd = m_size;
    if (m_size >= kHeaderSize + kFooterSize) {
        std::uint8_t footer[kFooterSize];
        if (readAt(m_fd, m_size - kFooterSize, footer, kFooterSize, m_name) == kFooterSize &&
            std::memcmp(footer + 8, kSignature, sizeof kSignature) == 0) {
            m_dataEnd = m_size - kFooterSize;
            // An extension area (told by its size field) ends the data before it too.
            const std::uint64_t extension = le32(footer);
            std::uint8_t field[2];
            if (extension >= kHeaderSize && extension + kExtensionSize <= m_dataEnd &&
                readAt(m_fd, extension, field, 2, m_name) == 2 && le16(field) == kExtensionSize)
                m_dataEnd = extension;
        }
    }
}

void Decoder::readColourMap(std::uint64_t offset) {
    const Header& h = m_header;
    const std::size_t bytes = h.mapBytes();
    std::vector<std::uint8_t> entries(bytes);
    if (readAt(m_fd, offset, entries.data(), bytes, m_name) < bytes)
        fail("truncated: the file became shorter while it was read");
    if (h.kind() != Kind::Mapped) return;  // a map beside true-colour or grey pixels is not used
    m_map.assign(h.depth == 8 ? 256 : 65536, 0);
    const auto entrySize = static_cast<std::size_t>((h.mapEntryBits + 7) / 8);
    for (std::size_t i = 0; i < static_cast<std::size_t>(h.mapLength); ++i) {
        const std::size_t index = static_cast<std::size_t>(h.mapFirst) + i;
        if (index >= m_map.size()) break;
        m_map[index] = colourOf(entries.data() + i * entrySize, h.mapEntryBits);
    }
}

// The next row of pixels in the file's order, as stored (pixelBytes() each).
void Decoder::fillRow(ByteStream& in, std::uint8_t* row) {
    const std::size_t size = m_header.pixelBytes();
    const auto width = static_cast<std::size_t>(m_header.width);
    if (!m_header.rle()) {
        if (!in.read(row, width * size))
            fail("truncated: the file became shorter while it was read");
        return;
    }
    const auto truncated = [&]() {
        fail(concat("truncated: RLE data ends at byte ", m_dataEnd,
                    " before the end of the picture"));
    };
    for (std::size_t x = 0; x < width;) {
        if (m_left == 0) {
            std::uint8_t packet = 0;
            m_packetAt = in.offset();
            if (m_packetAt >= m_dataEnd || !in.read(&packet, 1)) truncated();
            m_run = (packet & 0x80) != 0;
            m_left = (packet & 0x7f) + 1;
            if (m_run && (in.offset() + size > m_dataEnd || !in.read(m_runPixel.data(), size)))
                truncated();
        }
        const std::size_t n = std::min(static_cast<std::size_t>(m_left), width - x);
        std::uint8_t* out = row + x * size;
        if (m_run) {
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(out + i * size, m_runPixel.data(), size);
        } else if (in.offset() + n * size > m_dataEnd || !in.read(out, n * size)) {
            truncated();
        }
        x += n;
        m_left -= static_cast<int>(n);
    }
}

unsigned Decoder::redMax() const {
    const Header& h = m_header;
    const int bits = h.kind() == Kind::Mapped ? h.mapEntryBits : h.depth;
    return h.kind() != Kind::Grey && bits <= 16 ? 31 : 255;
}

Picture Decoder::streamed(std::uint64_t pixelOffset) const {
    const Header& h = m_header;
    if (h.rightToLeft() || (h.kind() == Kind::Mapped && h.depth == 16)) return {};
    BmpHeader layout;
    layout.width = h.width;
    layout.height = h.height;
    layout.topDown = h.topDown();
    layout.bitCount = h.depth == 15 ? 16 : h.depth;
    layout.paletteRedMax = redMax();
    switch (h.kind()) {
        case Kind::Grey:
            if (h.depth == 16) {  // grey, then alpha
                layout.redMask = layout.greenMask = layout.blueMask = 0x00ff;
            } else {
                for (int v = 0; v < 256; ++v)
                    layout.palette[static_cast<std::size_t>(v)] = v * 0x010101;
            }
            break;
        case Kind::Mapped:
            std::copy(m_map.begin(), m_map.end(), layout.palette.begin());
            break;
        case Kind::TrueColour:
            if (h.depth <= 16) {  // x RRRRR GGGGG BBBBB
                layout.redMask = 0x7c00;
                layout.greenMask = 0x03e0;
                layout.blueMask = 0x001f;
            } else {  // B, G, R (, alpha)
                layout.redMask = 0x00ff0000;
                layout.greenMask = 0x0000ff00;
                layout.blueMask = 0x000000ff;
            }
            break;
    }
    layout.rowBytes = static_cast<std::uint64_t>(h.width) * h.pixelBytes();
    layout.stride = layout.rowBytes;
    if (!h.rle())
        return bmpPicture(layout,
                          bmpRowsFromFile(m_fd, m_name, pixelOffset, layout.stride, layout.rowBytes,
                                          static_cast<std::size_t>(h.height)));
    std::uint64_t end = 0;
    std::vector<RowStart> starts = rowStarts(pixelOffset, &end);
    const int own = platform::duplicate(m_fd);
    if (own < 0) fail("cannot read: " + systemReason(errno));
    std::unique_ptr<BmpRows> rows;
    try {
        rows = std::make_unique<RleRows>(own, m_name, std::move(starts), end,
                                         static_cast<std::size_t>(h.width), h.pixelBytes());
    } catch (...) {
        platform::closeFile(own);
        throw;
    }
    return bmpPicture(layout, std::move(rows));
}

std::vector<RowStart> Decoder::rowStarts(std::uint64_t pixelOffset, std::uint64_t* end) const {
    const Header& h = m_header;
    const std::size_t size = h.pixelBytes();
    const auto width = static_cast<std::size_t>(h.width);
    const auto truncated = [&]() {
        fail(concat("truncated: RLE data ends at byte ", m_dataEnd,
                    " before the end of the picture"));
    };
    // The file's bytes from blockStart on, read a block at a time (the data's size at
    // most: a refusal takes little memory).
    std::vector<std::uint8_t> block(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::size_t{256} << 10, m_dataEnd - pixelOffset)));
    std::uint64_t blockStart = 0;
    std::size_t held = 0;
    const auto bytesAt = [&](std::uint64_t at, std::size_t n) -> const std::uint8_t* {
        if (at < blockStart || at + n > blockStart + held) {
            blockStart = at;
            held = readAt(m_fd, at, block.data(), block.size(), m_name);
            if (held < n) truncated();
        }
        return block.data() + (at - blockStart);
    };
    std::vector<RowStart> starts(static_cast<std::size_t>(h.height));
    RowStart now;
    now.at = pixelOffset;
    std::uint64_t packetAt = 0;
    for (RowStart& start : starts) {
        start = now;
        for (std::size_t x = 0; x < width;) {
            if (now.left == 0) {
                packetAt = now.at;
                if (now.at >= m_dataEnd) truncated();
                const std::uint8_t packet = *bytesAt(now.at, 1);
                ++now.at;
                now.run = (packet & 0x80) != 0;
                now.left = (packet & 0x7f) + 1;
                if (now.run) {
                    if (now.at + size > m_dataEnd) truncated();
                    std::memcpy(now.pixel.data(), bytesAt(now.at, size), size);
                    now.at += size;
                }
            }
            const std::size_t n = std::min(static_cast<std::size_t>(now.left), width - x);
            if (!now.run) {
                if (now.at + n * size > m_dataEnd) truncated();
                now.at += n * size;
            }
            x += n;
            now.left -= static_cast<int>(n);
        }
    }
    // A packet may cross the end of a row, not the end of the picture.
    if (now.left > 0)
        fail(concat("damaged TGA file: the RLE packet at byte ", packetAt,
                    " runs past the end of the picture"));
    *end = now.at;
    return starts;
}

void Decoder::convertRow(const std::uint8_t* in, std::uint8_t* out, std::size_t channels) const {
    const Header& h = m_header;
    const auto width = static_cast<std::size_t>(h.width);
    const bool mirror = h.rightToLeft();
    const auto at = [&](std::size_t x) { return mirror ? width - 1 - x : x; };
    const std::size_t step = h.pixelBytes();
    if (h.kind() == Kind::Grey || (h.kind() == Kind::Mapped && h.depth == 8)) {
        // One byte a pixel: the grey level (before a 16-bit pixel's alpha) or the index.
        for (std::size_t x = 0; x < width; ++x) out[at(x)] = in[x * step];
        return;
    }
    const auto put = [&](std::size_t x, Colour c) {
        if (channels == 3)
            putRgb(out + 3 * at(x), c);
        else
            out[at(x)] = static_cast<std::uint8_t>(c);
    };
    if (h.kind() == Kind::Mapped) {
        for (std::size_t x = 0; x < width; ++x)
            put(x, m_map[static_cast<std::size_t>(le16(in + 2 * x))]);
        return;
    }
    if (channels == 1 && h.depth > 16) {  // the red of B, G, R (, alpha)
        for (std::size_t x = 0; x < width; ++x) out[at(x)] = in[x * step + 2];
        return;
    }
    for (std::size_t x = 0; x < width; ++x) put(x, colourOf(in + x * step, h.depth));
}

Picture Decoder::decode() {
    readHeader();
    const Header& h = m_header;
    const std::uint64_t mapOffset = kHeaderSize + static_cast<std::uint64_t>(h.idLength);
    const std::uint64_t pixelOffset = mapOffset + h.mapBytes();
    if (m_dataEnd < pixelOffset)
        fail(concat("truncated: ", m_dataEnd > kHeaderSize ? m_dataEnd - kHeaderSize : 0, " of ",
                    pixelOffset - kHeaderSize, " bytes of image ID and colour map"));

    const auto width = static_cast<std::uint64_t>(h.width);
    const auto height = static_cast<std::uint64_t>(h.height);
    const std::uint64_t size = h.pixelBytes();
    const std::uint64_t available = m_dataEnd - pixelOffset;
    const bool indexedBytes = h.kind() == Kind::Grey || (h.kind() == Kind::Mapped && h.depth == 8);
    if (h.rle()) {
        // A packet describes at most 128 pixels in at least 1 + pixelBytes() bytes: the
        // smallest data that can fill the picture, which bounds it closer than any
        // expansion limit.
        const std::uint64_t packets = (width * height + kMaxRun - 1) / kMaxRun;
        if (available < packets * (1 + size))
            fail(concat("truncated: ", available, " bytes of RLE data cannot describe ", width,
                        " × ", height, " pixels"));
    } else if (available < width * height * size) {
        fail(concat("truncated: ", available, " of ", width * height * size,
                    " bytes of pixel data"));
    }
    readColourMap(mapOffset);
    if (Picture picture = streamed(pixelOffset); !picture.isNull()) return picture;

    StoredPixels pixels(m_name, h.width, h.height,
                        h.kind() == Kind::Grey ? StoredPixels::Grey
                        : indexedBytes         ? StoredPixels::Indexed
                        : m_options.colours    ? StoredPixels::Rgb
                                               : StoredPixels::Red);
    pixels.setRedMax(redMax());
    ByteStream in(m_fd, m_name, pixelOffset);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * size));
    for (int r = 0; r < h.height; ++r) {
        fillRow(in, row.data());
        convertRow(row.data(), pixels.row(h.topDown() ? r : h.height - 1 - r),
                   pixels.bytesPerPixel());
    }
    // A packet may cross the end of a row, not the end of the picture.
    if (m_left > 0)
        fail(concat("damaged TGA file: the RLE packet at byte ", m_packetAt,
                    " runs past the end of the picture"));
    if (pixels.kind() != StoredPixels::Indexed) return std::move(pixels).toPicture();
    Palette palette{};
    std::copy(m_map.begin(), m_map.end(), palette.begin());
    return std::move(pixels).toPicture(palette);
}

}  // namespace

bool hasTgaExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "tga" || ext == "icb" || ext == "vda" || ext == "vst";
}

bool looksLikeTga(std::span<const std::uint8_t> head) {
    if (head.size() < kHeaderSize) return false;
    const Header h = parseHeader(head.data());
    if (!knownImageType(h.imageType) || h.mapType > 1) return false;
    if (h.kind() == Kind::Mapped && (h.mapType != 1 || h.mapLength == 0)) return false;
    if (h.mapType == 1 && !knownEntryBits(h.mapEntryBits)) return false;
    return knownDepth(h.kind(), h.depth) && h.width > 0 && h.height > 0 &&
           (h.descriptor & 0xc0) == 0;
}

Picture readTga(int fd, const std::string& name, const LoadOptions& options) {
    return Decoder(fd, name, options).decode();
}

}  // namespace morvane
