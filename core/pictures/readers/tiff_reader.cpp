#include "core/pictures/readers/tiff_reader.h"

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

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {


// The file as libtiff's client: reads at our own offset with pread, never writes,
// never closes the descriptor, never maps the file.
struct Client {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

tmsize_t clientRead(thandle_t handle, void* data, tmsize_t size) {
    auto* c = static_cast<Client*>(handle);
    int error = 0;
    const std::size_t done = readAtMost(c->fd, c->offset, static_cast<std::uint8_t*>(data),
                                        static_cast<std::size_t>(size), &error);
    c->offset += done;
    return done == 0 && error != 0 ? -1 : static_cast<tmsize_t>(done);
}

tmsize_t clientWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t clientSeek(thandle_t handle, toff_t offset, int whence) {
    auto* c = static_cast<Client*>(handle);
    switch (whence) {
        case SEEK_SET: c->offset = offset; break;
        case SEEK_CUR: c->offset += offset; break;
        case SEEK_END: c->offset = c->size + offset; break;
        default: return static_cast<toff_t>(-1);
    }
    return c->offset;
}

int clientClose(thandle_t) { return 0; }
toff_t clientSize(thandle_t handle) { return static_cast<Client*>(handle)->size; }
int clientMap(thandle_t, void**, toff_t*) { return 0; }
void clientUnmap(thandle_t, void*, toff_t) {}

// Keeps the first error message of the file being read; warnings are dropped.
int keepError(TIFF*, void* userData, const char*, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(userData);
    if (message->empty()) {
        std::array<char, 512> text{};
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

template <int Bits, bool Invert>
void convertRow(const std::uint8_t* src, std::size_t first, std::size_t step, std::size_t n,
                std::uint8_t* dst, std::size_t dstStep) {
    for (std::size_t i = 0, s = first; i < n; ++i, s += step, dst += dstStep) {
        if constexpr (Bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, src + 2 * s, 2);
            const unsigned u = Invert ? 65535u - v : v;
            *dst = static_cast<std::uint8_t>(round16to8(u));
        } else if constexpr (Bits == 8) {
            *dst = static_cast<std::uint8_t>(Invert ? 255 - src[s] : src[s]);
        } else {
            const std::size_t bit = s * Bits;
            const unsigned shift = 8 - Bits - static_cast<unsigned>(bit & 7);
            *dst = static_cast<std::uint8_t>((src[bit >> 3] >> shift) & ((1u << Bits) - 1));
        }
    }
}

enum class Kind { Grey, Rgb, Palette };

class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_name(name) { m_client.fd = fd; }
    ~Decoder() {
        if (m_tif) TIFFClose(m_tif);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Picture decode();

private:
    std::uint64_t storedBytes() const;
    // A header can claim any size, but the stored data cannot describe more than the
    // largest expansion of any codec allows: a buffer of `bytes` for a `what` of
    // w × h beyond that is refused before it is allocated.
    void refuseUnbacked(std::uint64_t bytes, const char* what, std::uint32_t w, std::uint32_t h) const {
        if (bytes > kFreeBytes) morvane::refuseUnbacked(m_name, bytes, storedBytes(), what, w, h);
    }
    [[noreturn]] void fail(const std::string& reason) const {
        throw Error(displayName(m_name) + ": " + reason);
    }
    // A failure libtiff reported: its message, else `what`.
    [[noreturn]] void failDecoding(const std::string& what) const {
        // libtiff starts some messages with the name it was given.
        std::string reason = m_message;
        const std::string echo = m_tiffName + ": ";
        if (reason.starts_with(echo)) reason.erase(0, echo.size());
        fail("damaged TIFF file: " + (reason.empty() ? what : reason));
    }
    void open();
    bool readLayout();
    void readPalette(unsigned bits);
    // Converts `n` pixels of decoded samples at `in` to the held pixels at `out`: with
    // separate planes one channel (`plane`), else all channels of each pixel.
    void storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t plane) const;
    void readStrips(std::uint8_t* pixels);
    void readTiles(std::uint8_t* pixels);

    const std::string& m_name;
    Client m_client;
    std::string m_tiffName;
    std::string m_message;  // libtiff's first error message
    TIFF* m_tif = nullptr;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Kind m_kind = Kind::Grey;
    std::size_t m_channels = 1;  // colour samples per pixel: 3 for RGB, else 1
    std::size_t m_samples = 1;   // samples per pixel, extra samples included
    bool m_separate = false;
    RowConverter m_convert = nullptr;
    Palette m_palette{};
};

void Decoder::open() {
    struct stat st {};
    if (::fstat(m_client.fd, &st) != 0)
        fail(concat("cannot read: ", systemReason(errno)));
    m_client.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &m_message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropWarning, nullptr);
    m_tiffName = displayName(m_name);
    m_tif = TIFFClientOpenExt(m_tiffName.c_str(), "r", &m_client, clientRead, clientWrite,
                              clientSeek, clientClose, clientSize, clientMap, clientUnmap,
                              options.get());
    if (!m_tif) failDecoding("invalid header or directory");
    m_message.clear();  // what libtiff put up with while reading the directory
}

// False for a layout left to Qt's reader.
bool Decoder::readLayout() {
    std::uint16_t photometric = 0;
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    std::uint16_t bits = 0, samples = 0, format = 0, planar = 0, compression = 0;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (format != SAMPLEFORMAT_UINT) return false;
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
    if (m_samples < m_channels)
        fail(concat(samples, " samples per pixel for ", m_channels, " colour samples"));
    m_separate = planar == PLANARCONFIG_SEPARATE;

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
        fail("palette picture without a colour map");
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i)
        m_palette[i] = makeColour(round16to8(r[i]), round16to8(g[i]), round16to8(b[i]));
}

void Decoder::storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                          std::size_t plane) const {
    if (m_separate) {
        m_convert(in, 0, 1, n, out + plane, m_channels);
    } else {
        for (std::size_t c = 0; c < m_channels; ++c) m_convert(in, c, m_samples, n, out + c, m_channels);
    }
}

void Decoder::readStrips(std::uint8_t* pixels) {
    const tmsize_t lineSize = TIFFScanlineSize(m_tif);
    if (lineSize <= 0) failDecoding("invalid row size");
    // Extra samples make a row as long as the header likes, whatever the picture's size.
    refuseUnbacked(static_cast<std::uint64_t>(lineSize), "row", m_width, 1);
    auto line = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(lineSize));
    const std::size_t w = m_width;
    const std::size_t planes = m_separate ? m_channels : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < m_height; ++y) {
            if (TIFFReadScanline(m_tif, line.get(), y, static_cast<std::uint16_t>(plane)) < 0)
                failDecoding(concat("row ", y, " cannot be decoded"));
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
    if (tileWidth == 0 || tileLength == 0 || tileSize <= 0 || rowSize <= 0)
        failDecoding("invalid tile size");
    refuseUnbacked(static_cast<std::uint64_t>(tileSize), "tile", tileWidth, tileLength);
    auto tile = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(tileSize));
    const std::size_t w = m_width;
    const std::size_t planes = m_separate ? m_channels : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t ty = 0; ty < m_height; ty += tileLength) {
            for (std::uint32_t tx = 0; tx < m_width; tx += tileWidth) {
                if (TIFFReadTile(m_tif, tile.get(), tx, ty, 0, static_cast<std::uint16_t>(plane)) < 0)
                    failDecoding(concat("tile at ", tx, ", ", ty, " cannot be decoded"));
                const std::size_t rows = std::min(tileLength, m_height - ty);
                const std::size_t cols = std::min(tileWidth, m_width - tx);
                for (std::size_t r = 0; r < rows; ++r) {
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
    if (!TIFFGetField(m_tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return 0;
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < n && sum < fileSize; ++i) sum += counts[i];
    return std::min(sum, fileSize);
}

Picture Decoder::decode() {
    open();
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &m_width) ||
        !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &m_height))
        failDecoding("no picture size");
    if (m_width == 0 || m_height == 0) fail(concat("invalid size ", m_width, " × ", m_height));
    checkSides(m_name, m_width, m_height);
    if (!readLayout()) return Picture();

    refuseUnbacked(std::uint64_t{m_width} * m_height * m_channels, "picture", m_width, m_height);
    const int w = static_cast<int>(m_width);
    const int h = static_cast<int>(m_height);
    StoredPixels pixels(m_name, w, h,
                        m_kind == Kind::Rgb       ? StoredPixels::Rgb
                        : m_kind == Kind::Palette ? StoredPixels::Indexed
                                                  : StoredPixels::Grey);
    if (TIFFIsTiled(m_tif))
        readTiles(pixels.row(0));
    else
        readStrips(pixels.row(0));
    return std::move(pixels).toPicture(m_palette);
}

}  // namespace

bool looksLikeTiff(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    if (head[0] == 'I' && head[1] == 'I') return (head[2] == 42 || head[2] == 43) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return false;
}

Picture decodeTiff(int fd, const std::string& name) {
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
    return Decoder(fd, name).decode();
}

}  // namespace morvane
