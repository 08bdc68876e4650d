/*
 * Decodes grey, RGB and palette TIFF files through libtiff into pictures of 8-bit samples.
 * decodeTiff() builds a Decoder, whose decode() opens the file through callbacks over the
 * descriptor, reads the layout, allocates one buffer for the whole picture, fills it from strips
 * or tiles and hands it to the source class for its kind. A layout it does not handle gives a null
 * Picture, while damaged or oversized files throw an Error. The layout has to come before the
 * buffer, because it sets the number of channels and the converter that fills them.
 */
#include "platform/tiff_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QByteArray>

#include "platform/error.h"
#include "platform/file_read.h"

namespace morvane {
namespace {

// Sides above this are refused before anything is allocated.
constexpr std::uint32_t kMaxSide = 1'000'000;
// Pictures up to this many bytes are allocated without comparing them with the data.
constexpr std::uint64_t kFreeBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxExpansion = 4096;

// The file as libtiff's client: reads at our own offset with pread, never writes,
// never closes the descriptor, never maps the file.
struct Client {
    int fd = -1;
    // Kept here so that the descriptor's own offset does not move, and another reader can still
    // start from it when this one declines the layout.
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

tmsize_t clientRead(thandle_t handle, void* data, tmsize_t size) {
    auto* c = static_cast<Client*>(handle);
    int error = 0;
    const std::size_t done = readAtMost(c->fd, c->offset, static_cast<std::uint8_t*>(data),
                                        static_cast<std::size_t>(size), &error);
    c->offset += done;
    // An error counts only when no byte came before it; otherwise the bytes read are returned and
    // libtiff sees a short read.
    return done == 0 && error != 0 ? -1 : static_cast<tmsize_t>(done);
}

tmsize_t clientWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t clientSeek(thandle_t handle, toff_t offset, int whence) {
    auto* c = static_cast<Client*>(handle);
    switch (whence) {
        case SEEK_SET: c->offset = offset; break;
        // toff_t is unsigned, so a step backwards arrives as a huge number and the wrapping sum
        // still lands right: 100 + (2^64 - 10) gives 90.
        case SEEK_CUR: c->offset += offset; break;
        case SEEK_END: c->offset = c->size + offset; break;
        default: return static_cast<toff_t>(-1);
    }
    return c->offset;
}

int clientClose(thandle_t) { return 0; }
toff_t clientSize(thandle_t handle) { return static_cast<Client*>(handle)->size; }
// Returning 0 says that there is no mapping, so libtiff uses the read callback.
int clientMap(thandle_t, void**, toff_t*) { return 0; }
void clientUnmap(thandle_t, void*, toff_t) {}

// Keeps the first error message of the file being read; warnings are dropped.
int keepError(TIFF*, void* userData, const char*, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(userData);
    if (message->empty()) {
        std::array<char, 512> text{};
        // A longer message is cut to 511 bytes; vsnprintf() ends the text with a null either way.
        std::vsnprintf(text.data(), text.size(), format, args);
        *message = text.data();
    }
    return 1;  // handled: libtiff's own handlers are not called
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Converts n samples of one row to 8 bits: sample first + i * step of `src` (samples
// of `Bits` bits, 16-bit ones in native order, narrower ones packed from the most
// significant bit) goes to dst[i * dstStep].
using RowConverter = void (*)(const std::uint8_t* src, std::size_t first, std::size_t step,
                              std::size_t n, std::uint8_t* dst, std::size_t dstStep);

// Bits and Invert are template arguments so that the choice is made once per picture, in
// readLayout(), and not again for each sample.
template <int Bits, bool Invert>
void convertRow(const std::uint8_t* src, std::size_t first, std::size_t step, std::size_t n,
                std::uint8_t* dst, std::size_t dstStep) {
    for (std::size_t i = 0, s = first; i < n; ++i, s += step, dst += dstStep) {
        if constexpr (Bits == 16) {
            std::uint16_t v;
            // Copied instead of cast, so that src needs no particular alignment.
            std::memcpy(&v, src + 2 * s, 2);
            const unsigned u = Invert ? 65535u - v : v;
            *dst = static_cast<std::uint8_t>(round16to8(u));
        } else if constexpr (Bits == 8) {
            *dst = static_cast<std::uint8_t>(Invert ? 255 - src[s] : src[s]);
        } else {
            // Example for 4 bits: sample 2 begins at bit 8, so it is in byte 1 with shift 8 - 4 -
            // 0 = 4, the high half; sample 3 begins at bit 12 and has shift 0, the low half.
            // Invert has no effect in this branch; readLayout() sets it only for 8 and 16 bits.
            const std::size_t bit = s * Bits;
            const unsigned shift = 8 - Bits - static_cast<unsigned>(bit & 7);
            *dst = static_cast<std::uint8_t>((src[bit >> 3] >> shift) & ((1u << Bits) - 1));
        }
    }
}

// The decoded picture, rows from the top, `channels` bytes per pixel; one byte of
// padding at the end lets RGB rows be read four bytes at a time.
class StoredSource : public PixelSource {
public:
    StoredSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, int channels)
        : m_pixels(std::move(pixels)),
          m_width(w),
          m_height(h),
          m_stride(static_cast<std::size_t>(w) * static_cast<std::size_t>(channels)) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }

protected:
    // The offset is formed in size_t because it can pass the range of a 32-bit int: in an RGB
    // picture 40000 pixels wide, row 20000 begins at byte 2,400,000,000.
    const std::uint8_t* row(int y) const { return m_pixels.get() + m_stride * static_cast<std::size_t>(y); }

private:
    std::unique_ptr<std::uint8_t[]> m_pixels;
    int m_width;
    int m_height;
    std::size_t m_stride;
};

class GreySource final : public StoredSource {
public:
    GreySource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h)
        : StoredSource(std::move(pixels), w, h, 1) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        // The product puts the same byte in all three channels: 0x80 gives 0x808080.
        for (int i = 0; i < n; ++i) out[i] = p[i] * 0x010101;
    }
};

class RgbSource final : public StoredSource {
public:
    RgbSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h)
        : StoredSource(std::move(pixels), w, h, 3) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 3 * x0;
        for (int i = 0; i < n; ++i, p += 3) {
            if constexpr (std::endian::native == std::endian::little) {
                std::uint32_t v;
                // For the last pixel of the picture the fourth byte is the one decode() adds after
                // the pixels; without it this would read past the buffer.
                std::memcpy(&v, p, 4);  // R, G, B and the next byte: 0x??BBGGRR
                out[i] = static_cast<Colour>(v & 0x00ffffff);
            } else {
                out[i] = makeColour(p[0], p[1], p[2]);
            }
        }
    }
};

using ColourMap = std::array<Colour, 256>;

// Holds the index bytes and looks them up on each read. The palette is a copy, since the Decoder
// that filled it is gone by then, and its 256 entries cover every value of a byte.
class PaletteSource final : public StoredSource {
public:
    PaletteSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, const ColourMap& palette)
        : StoredSource(std::move(pixels), w, h, 1), m_palette(palette) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        for (int i = 0; i < n; ++i) out[i] = m_palette[p[i]];
    }

private:
    ColourMap m_palette;
};

enum class Kind { Grey, Rgb, Palette };

class Decoder {
public:
    Decoder(int fd, const QString& name) : m_name(name) { m_client.fd = fd; }
    ~Decoder() {
        // The open file refers to m_client, and its error handler to m_message. Closing in the
        // destructor's body happens while both still exist.
        if (m_tif) TIFFClose(m_tif);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Picture decode();

private:
    std::uint64_t storedBytes() const;
    // A header can claim any size, but the stored data cannot describe more than the
    // largest expansion of any codec allows (LZW's stays under 4096:1): a buffer of
    // `bytes` for a `what` of w × h beyond that is refused before it is allocated.
    void refuseUnbacked(std::uint64_t bytes, const char* what, std::uint32_t w, std::uint32_t h) const {
        // The limit is 67,108,864 bytes, which a grey picture of 8192 × 8192 just meets, so it
        // passes without a look at the stored data.
        if (bytes <= kFreeBytes) return;
        const std::uint64_t stored = storedBytes();
        // Dividing avoids an overflow of stored × kMaxExpansion. Example: 100,000,000 bytes give
        // 24,414, so 24,414 stored bytes are enough and 24,413 are refused.
        if (bytes / kMaxExpansion > stored)
            fail(QStringLiteral("%1 too large: %2 × %3 from %4 bytes of data")
                     .arg(QLatin1String(what))
                     .arg(w)
                     .arg(h)
                     .arg(stored));
    }
    [[noreturn]] void fail(const QString& reason) const {
        throw Error(displayName(m_name) + QStringLiteral(": ") + reason);
    }
    // A failure libtiff reported: its message, else `what`.
    [[noreturn]] void failDecoding(const QString& what) const {
        // libtiff starts some messages with the name it was given.
        QString reason = QString::fromStdString(m_message);
        const QString echo = QString::fromUtf8(m_tiffName) + QStringLiteral(": ");
        // fail() puts the name in front itself, so it would otherwise appear twice.
        if (reason.startsWith(echo)) reason.remove(0, echo.size());
        fail(QStringLiteral("damaged TIFF file: ") + (reason.isEmpty() ? what : reason));
    }
    void open();
    bool readLayout();
    void readPalette(unsigned bits);
    // Converts `n` pixels of decoded samples at `in` to the held pixels at `out`: with
    // separate planes one channel (`plane`), else all channels of each pixel.
    void storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t plane) const;
    void readStrips(std::uint8_t* pixels);
    void readTiles(std::uint8_t* pixels);

    // A reference: the name must outlive the Decoder, as the argument of decodeTiff() does.
    const QString& m_name;
    Client m_client;
    QByteArray m_tiffName;
    std::string m_message;  // libtiff's first error message
    TIFF* m_tif = nullptr;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Kind m_kind = Kind::Grey;
    std::size_t m_channels = 1;  // colour samples per pixel: 3 for RGB, else 1
    std::size_t m_samples = 1;   // samples per pixel, extra samples included
    bool m_separate = false;
    RowConverter m_convert = nullptr;
    ColourMap m_palette{};
};

void Decoder::open() {
    struct stat st {};
    if (::fstat(m_client.fd, &st) != 0)
        fail(QStringLiteral("cannot read: %1").arg(systemReason(errno)));
    // With a size of 0, storedBytes() is 0 as well, and refuseUnbacked() then lets through no
    // buffer above kFreeBytes.
    m_client.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw std::bad_alloc();
    // Set for this file alone, with m_message as its target, so the messages of different files do
    // not mix.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &m_message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropWarning, nullptr);
    m_tiffName = displayName(m_name).toUtf8();
    m_tif = TIFFClientOpenExt(m_tiffName.constData(), "r", &m_client, clientRead, clientWrite,
                              clientSeek, clientClose, clientSize, clientMap, clientUnmap,
                              options.get());
    if (!m_tif) failDecoding(QStringLiteral("invalid header or directory"));
    // keepError() holds on to the first message, so one left from here would be given as the
    // reason for a later, unrelated failure.
    m_message.clear();  // what libtiff put up with while reading the directory
}

// False for a layout left to Qt's reader.
bool Decoder::readLayout() {
    std::uint16_t photometric = 0;
    // Read without a default: if the tag is missing, nothing says what the samples mean.
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    std::uint16_t bits = 0, samples = 0, format = 0, planar = 0, compression = 0;
    // These tags may be absent from a valid file; libtiff then supplies the standard values, such
    // as 1 for both bits and samples.
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (format != SAMPLEFORMAT_UINT) return false;
    // A codec that this libtiff was built without would fail only at the first row, when it is too
    // late to leave the file to Qt.
    if (compression == COMPRESSION_OJPEG || !TIFFIsCODECConfigured(compression)) return false;

    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            if (bits != 8 && bits != 16) return false;
            m_kind = Kind::Grey;
            m_channels = 1;
            break;
        case PHOTOMETRIC_RGB:
            if (bits != 8 && bits != 16) return false;
            m_kind = Kind::Rgb;
            m_channels = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
            m_kind = Kind::Palette;
            m_channels = 1;
            break;
        default:
            return false;
    }
    m_samples = samples;
    // With fewer samples than colours, storePixels() would take samples of the next pixel and run
    // past the end of the row.
    if (m_samples < m_channels)
        fail(QStringLiteral("%1 samples per pixel for %2 colour samples").arg(samples).arg(m_channels));
    m_separate = planar == PLANARCONFIG_SEPARATE;

    // White-is-zero samples are turned round during conversion (0 becomes 255), so GreySource
    // needs no case for them.
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    switch (bits) {
        case 16: m_convert = invert ? convertRow<16, true> : convertRow<16, false>; break;
        case 8: m_convert = invert ? convertRow<8, true> : convertRow<8, false>; break;
        case 4: m_convert = convertRow<4, false>; break;
        case 2: m_convert = convertRow<2, false>; break;
        default: m_convert = convertRow<1, false>; break;
    }
    if (m_kind == Kind::Palette) readPalette(bits);
    return true;
}

void Decoder::readPalette(unsigned bits) {
    std::uint16_t* r = nullptr;
    std::uint16_t* g = nullptr;
    std::uint16_t* b = nullptr;
    if (!TIFFGetField(m_tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        fail(QStringLiteral("palette picture without a colour map"));
    // The three arrays belong to libtiff and have 2^bits entries each. With 4 bits, entries 0 to
    // 15 are filled and the rest of m_palette stays 0.
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i)
        m_palette[i] = makeColour(round16to8(r[i]), round16to8(g[i]), round16to8(b[i]));
}

void Decoder::storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                          std::size_t plane) const {
    if (m_separate) {
        // The input holds a single channel, so its samples are taken one after another and placed
        // m_channels bytes apart. The other channels of each pixel are filled on later or earlier
        // passes.
        m_convert(in, 0, 1, n, out + plane, m_channels);
    } else {
        // Example: RGB with one extra sample has m_samples = 4. For green, c = 1, samples 1, 5, 9
        // go to out[1], out[4], out[7]. Extra samples are skipped because c stops at m_channels.
        for (std::size_t c = 0; c < m_channels; ++c) m_convert(in, c, m_samples, n, out + c, m_channels);
    }
}

void Decoder::readStrips(std::uint8_t* pixels) {
    const tmsize_t lineSize = TIFFScanlineSize(m_tif);
    if (lineSize <= 0) failDecoding(QStringLiteral("invalid row size"));
    // Extra samples make a row as long as the header likes, whatever the picture's size.
    refuseUnbacked(static_cast<std::uint64_t>(lineSize), "row", m_width, 1);
    auto line = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(lineSize));
    const std::size_t w = m_width;
    // Only the colour planes are read; planes of extra samples come after them and are left alone.
    const std::size_t planes = m_separate ? m_channels : 1;
    // The planes form the outer loop so that rows are asked for in ascending order within each
    // plane. libtiff decodes compressed strips forwards, and a step back makes it start the strip
    // again.
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < m_height; ++y) {
            if (TIFFReadScanline(m_tif, line.get(), y, static_cast<std::uint16_t>(plane)) < 0)
                failDecoding(QStringLiteral("row %1 cannot be decoded").arg(y));
            storePixels(line.get(), w, pixels + y * w * m_channels, plane);
        }
    }
}

void Decoder::readTiles(std::uint8_t* pixels) {
    std::uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileSize = TIFFTileSize(m_tif);
    const tmsize_t rowSize = TIFFTileRowSize(m_tif);
    // A missing tag leaves its side at 0. Such a side has to be caught here, because the loops
    // below would not advance with it.
    if (tileWidth == 0 || tileLength == 0 || tileSize <= 0 || rowSize <= 0)
        failDecoding(QStringLiteral("invalid tile size"));
    // The tile's size comes from the header and has no tie to the picture's: a tiny picture can
    // claim a huge tile, so it needs a check of its own.
    refuseUnbacked(static_cast<std::uint64_t>(tileSize), "tile", tileWidth, tileLength);
    auto tile = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(tileSize));
    const std::size_t w = m_width;
    const std::size_t planes = m_separate ? m_channels : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t ty = 0; ty < m_height; ty += tileLength) {
            for (std::uint32_t tx = 0; tx < m_width; tx += tileWidth) {
                if (TIFFReadTile(m_tif, tile.get(), tx, ty, 0, static_cast<std::uint16_t>(plane)) < 0)
                    failDecoding(QStringLiteral("tile at %1, %2 cannot be decoded").arg(tx).arg(ty));
                // A tile at the right or bottom edge is stored at full size, and the part outside
                // the picture is dropped. With a width of 1000 and tiles of 256, the fourth tile
                // starts at 768 and gives 232 columns.
                const std::size_t rows = std::min(tileLength, m_height - ty);
                const std::size_t cols = std::min(tileWidth, m_width - tx);
                for (std::size_t r = 0; r < rows; ++r) {
                    // Rows of the tile lie rowSize bytes apart even where fewer columns are used.
                    const std::uint8_t* in = tile.get() + r * static_cast<std::size_t>(rowSize);
                    storePixels(in, cols, pixels + ((ty + r) * w + tx) * m_channels, plane);
                }
            }
        }
    }
}

// The bytes of pixel data the file says it stores, no more than the file holds.
std::uint64_t Decoder::storedBytes() const {
    const std::uint64_t fileSize = m_client.size;
    const bool tiled = TIFFIsTiled(m_tif) != 0;
    std::uint64_t* counts = nullptr;
    // Without byte counts nothing backs a large buffer, so 0 makes refuseUnbacked() turn down
    // whatever exceeds kFreeBytes.
    if (!TIFFGetField(m_tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return 0;
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
    std::uint64_t sum = 0;
    // Ends once the sum reaches the file size, as the result is capped there: three strips of 400
    // bytes in a file of 1000 count as 1000, not 1200.
    for (std::uint32_t i = 0; i < n && sum < fileSize; ++i) sum += counts[i];
    return std::min(sum, fileSize);
}

Picture Decoder::decode() {
    open();
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &m_width) ||
        !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &m_height))
        failDecoding(QStringLiteral("no picture size"));
    // Comes before the size checks, so that a file left to Qt's reader is not refused here for its
    // sides.
    if (!readLayout()) return Picture();
    if (m_width == 0 || m_height == 0)
        fail(QStringLiteral("invalid size %1 × %2").arg(m_width).arg(m_height));
    if (m_width > kMaxSide || m_height > kMaxSide)
        fail(QStringLiteral("picture too large: %1 × %2").arg(m_width).arg(m_height));

    // Cannot overflow: with both sides at most 1,000,000 and 3 channels, the product is at most 3
    // × 10^12. The same limit lets the sides be cast to int below.
    const std::uint64_t bytes = std::uint64_t{m_width} * m_height * m_channels;
    refuseUnbacked(bytes, "picture", m_width, m_height);
    std::unique_ptr<std::uint8_t[]> pixels;
    try {
        pixels = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes) + 1);
    } catch (const std::bad_alloc&) {
        // Turned into an Error so that the report names the file and the size.
        fail(QStringLiteral("not enough memory for a %1 × %2 picture").arg(m_width).arg(m_height));
    }
    pixels[bytes] = 0;
    if (TIFFIsTiled(m_tif))
        readTiles(pixels.get());
    else
        readStrips(pixels.get());

    const int w = static_cast<int>(m_width);
    const int h = static_cast<int>(m_height);
    switch (m_kind) {
        case Kind::Rgb: return Picture(std::make_shared<RgbSource>(std::move(pixels), w, h));
        case Kind::Palette:
            return Picture(std::make_shared<PaletteSource>(std::move(pixels), w, h, m_palette));
        case Kind::Grey: break;
    }
    return Picture(std::make_shared<GreySource>(std::move(pixels), w, h));
}

}  // namespace

// The version number follows the byte-order mark and is stored in that order: 42 (classic TIFF) is
// 42, 0 after "II" and 0, 42 after "MM". 43 marks BigTIFF.
bool looksLikeTiff(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    if (head[0] == 'I' && head[1] == 'I') return (head[2] == 42 || head[2] == 43) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return false;
}

Picture decodeTiff(int fd, const QString& name) {
    static std::once_flag silenced;
    // libtiff's process-wide handlers print to standard error by default. They are switched off
    // once, by whichever thread comes first; the handlers set in open() cover only the file opened
    // there.
    std::call_once(silenced, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
    return Decoder(fd, name).decode();
}

}  // namespace morvane
