#include "core/pictures/readers/tiff_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/base/error.h"
#include "core/base/names.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/cmyk.h"
#include "core/pictures/readers/tiff_directory.h"
#include "core/pictures/readers/tiff_library.h"
#include "core/pictures/stored_picture.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

// The file as libtiff's client: reads at our own offset with pread, never writes,
// never closes the descriptor, never maps the file.
struct Client {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // The whole file, once it is read into memory (before it is overwritten).
    std::vector<std::uint8_t> bytes;
    bool inMemory = false;
};

tmsize_t clientRead(thandle_t handle, void* data, tmsize_t size) {
    auto* c = static_cast<Client*>(handle);
    if (c->inMemory) {
        const std::uint64_t held = c->bytes.size();
        const std::size_t done = c->offset >= held
                                     ? 0
                                     : static_cast<std::size_t>(std::min<std::uint64_t>(
                                           held - c->offset, static_cast<std::uint64_t>(size)));
        if (done > 0) std::memcpy(data, c->bytes.data() + c->offset, done);
        c->offset += done;
        return static_cast<tmsize_t>(done);
    }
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
        case SEEK_SET:
            c->offset = offset;
            break;
        case SEEK_CUR:
            c->offset += offset;
            break;
        case SEEK_END:
            c->offset = c->size + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return c->offset;
}

int clientClose(thandle_t) { return 0; }
toff_t clientSize(thandle_t handle) { return static_cast<Client*>(handle)->size; }
int clientMap(thandle_t, void**, toff_t*) { return 0; }
void clientUnmap(thandle_t, void*, toff_t) {}

// What libtiff says about the file being read: its error messages (the first few:
// the one that made it give up is often not the first), and whether the values of a
// tag lay past the end of the file (a warning when libtiff can go on without the tag,
// a palette picture's colour map for one: not to be taken as grey).
struct Messages {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // Whether a codec warned of data that do not give the pixels the file describes
    // and went on with pixels of its own: the fax codecs (a line of the wrong length,
    // a bad code skipped), libjpeg (corrupt data, a premature end).
    bool inventedPixels = false;
    bool cutValues = false;

    bool say(const char* part) const {
        const auto has = [part](const std::string& e) { return e.find(part) != std::string::npos; };
        return std::any_of(errors.begin(), errors.end(), has) ||
               std::any_of(warnings.begin(), warnings.end(), has);
    }
    // Whether libtiff gave an error, or warned of invented pixels, since clear().
    bool damage() const { return !errors.empty() || inventedPixels; }
    void clear() {
        errors.clear();
        warnings.clear();
        inventedPixels = false;
    }
    // The name quoted after `part` in a message, e.g. ImageLength in
    // 'TIFF directory is missing required "ImageLength" field'; "" when none says it.
    std::string quotedAfter(const char* part) const {
        for (const std::string& e : errors) {
            const std::size_t at = e.find(part);
            if (at == std::string::npos) continue;
            const std::size_t start = at + std::strlen(part);
            const std::size_t end = e.find('"', start);
            if (end != std::string::npos && end > start && end - start < 40)
                return e.substr(start, end - start);
        }
        return "";
    }
};

std::string format(const char* format, va_list args) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}

int keepError(TIFF*, void* userData, const char*, const char* fmt, va_list args) {
    auto* messages = static_cast<Messages*>(userData);
    if (messages->errors.size() < 16) messages->errors.push_back(format(fmt, args));
    return 1;  // handled: libtiff's own handlers are not called
}

// The modules of libtiff whose warnings mean invented pixels.
bool warnsOfInventedPixels(const char* module) {
    static constexpr const char* kModules[] = {"Fax3Decode1D", "Fax3Decode2D", "Fax3DecodeRLE",
                                               "Fax4Decode", "JPEGLib"};
    return module && std::any_of(std::begin(kModules), std::end(kModules),
                                 [module](const char* m) { return std::strcmp(m, module) == 0; });
}

int keepWarning(TIFF*, void* userData, const char* module, const char* fmt, va_list args) {
    auto* messages = static_cast<Messages*>(userData);
    if (warnsOfInventedPixels(module)) messages->inventedPixels = true;
    std::string text = format(fmt, args);
    if (text.find("IO error during reading of") != std::string::npos) messages->cutValues = true;
    if (messages->warnings.size() < 16) messages->warnings.push_back(std::move(text));
    return 1;
}

// Sample i of a decoded row: 16-bit samples in native order (libtiff swaps them),
// samples of other depths packed from the most significant bit, across bytes where
// they do not fit in one.
template <int Bits>
unsigned sampleOf(const std::uint8_t* row, std::size_t i) {
    if constexpr (Bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    } else if constexpr (Bits == 8) {
        return row[i];
    } else if constexpr (8 % Bits == 0) {
        const std::size_t bit = i * Bits;
        const unsigned shift = 8 - Bits - static_cast<unsigned>(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << Bits) - 1);
    } else {
        const std::size_t bit = i * Bits;
        const unsigned skip = static_cast<unsigned>(bit & 7);
        const unsigned bytes = (skip + Bits + 7) / 8;  // at most 3
        const std::uint8_t* p = row + (bit >> 3);
        unsigned v = 0;
        for (unsigned k = 0; k < bytes; ++k) v = (v << 8) | p[k];
        return (v >> (8 * bytes - skip - Bits)) & ((1u << Bits) - 1);
    }
}

// The same for a depth known only as the program runs.
unsigned sampleOf(const std::uint8_t* row, std::size_t i, unsigned bits) {
    if (bits == 16) return sampleOf<16>(row, i);
    if (bits == 8) return sampleOf<8>(row, i);
    const std::size_t bit = i * bits;
    const unsigned skip = static_cast<unsigned>(bit & 7);
    const unsigned bytes = (skip + bits + 7) / 8;
    const std::uint8_t* p = row + (bit >> 3);
    unsigned v = 0;
    for (unsigned k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return (v >> (8 * bytes - skip - bits)) & ((1u << bits) - 1);
}

enum class Kind { Grey, Rgb, Palette, Cmyk, YCbCr };

// The row failReading names for a tile.
constexpr std::int64_t kTile = -1;

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Grey:
            return "grey";
        case Kind::Rgb:
            return "RGB";
        case Kind::Palette:
            return "palette";
        case Kind::Cmyk:
            return "CMYK";
        case Kind::YCbCr:
            return "YCbCr";
    }
    return "";
}

// What a photometric interpretation this reader does not read holds, for messages.
std::string photometricName(std::uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MASK:
            return "transparency mask";
        case PHOTOMETRIC_CIELAB:
            return "CIELab";
        case PHOTOMETRIC_ICCLAB:
            return "ICCLab";
        case PHOTOMETRIC_ITULAB:
            return "ITULab";
        case PHOTOMETRIC_CFA:
            return "colour filter array";
        case PHOTOMETRIC_LOGL:
            return "LogL";
        case PHOTOMETRIC_LOGLUV:
            return "LogLuv";
        case 34892:
            return "linear raw";  // PHOTOMETRIC_LINEARRAW
        case 51177:
            return "depth map";  // PHOTOMETRIC_DEPTH
        default:
            return concat("photometric interpretation ", photometric);
    }
}

// YCbCr to RGB by the TIFF format's formulas, in the fixed-point form libtiff's RGBA
// interface uses, so that the colours are the ones it gives:
//   R = Y + Cr·(2 − 2·LumaRed),  B = Y + Cb·(2 − 2·LumaBlue),
//   G = Y − LumaBlue·Cb·(2 − 2·LumaBlue)/LumaGreen − LumaRed·Cr·(2 − 2·LumaRed)/LumaGreen,
// where Y is the code scaled from ReferenceBlackWhite's black and white of luma to
// 0 ... 255, and Cb, Cr the codes scaled from theirs to −127 ... 127. The fractions are
// 16-bit fixed point, and every value is worked out in tables indexed by the code.
class YCbCrTables {
public:
    // `luma`: YCbCrCoefficients (red, green, blue); `reference`: ReferenceBlackWhite
    // (black and white of Y, Cb, Cr). The caller has checked that every value is finite
    // and within the range of a 32-bit integer, and that the green coefficient is not 0.
    void init(const float* luma, const float* reference) {
        constexpr int kShift = 16;
        constexpr std::int32_t kHalf = 1 << (kShift - 1);
        // A coefficient, kept within 0 ... 2, in fixed point.
        const auto fixed = [](float f) {
            const float kept = !(f >= 0.0f) ? 0.0f : f > 2.0f ? 2.0f : f;
            return static_cast<std::int32_t>(static_cast<double>(kept) * (1 << kShift) + 0.5);
        };
        // Code c scaled from black ... white to 0 ... range, within ±4096.
        const auto scale = [](int c, float black, float white, float range) {
            const float span = white - black != 0.0f ? white - black : 1.0f;
            const float v = static_cast<float>(c - static_cast<std::int32_t>(black)) * range / span;
            return static_cast<std::int32_t>(std::clamp(v, -4096.0f, 4096.0f));
        };
        const float redWeight = 2 - 2 * luma[0];
        const float blueWeight = 2 - 2 * luma[2];
        const std::int32_t redOfCr = fixed(redWeight);
        const std::int32_t greenOfCr = -fixed(luma[0] * redWeight / luma[1]);
        const std::int32_t blueOfCb = fixed(blueWeight);
        const std::int32_t greenOfCb = -fixed(luma[2] * blueWeight / luma[1]);
        for (int i = 0; i < 256; ++i) {
            const std::int32_t cr =
                scale(i - 128, reference[4] - 128.0f, reference[5] - 128.0f, 127);
            const std::int32_t cb =
                scale(i - 128, reference[2] - 128.0f, reference[3] - 128.0f, 127);
            m_y[i] = scale(i, reference[0], reference[1], 255);
            m_redOfCr[i] = (redOfCr * cr + kHalf) >> kShift;
            m_blueOfCb[i] = (blueOfCb * cb + kHalf) >> kShift;
            m_greenOfCr[i] = greenOfCr * cr;
            m_greenOfCb[i] = greenOfCb * cb + kHalf;
        }
    }

    // The colour of 8-bit codes Y, Cb, Cr.
    Colour colour(unsigned y, unsigned cb, unsigned cr) const {
        const std::int32_t luma = m_y[y & 255];
        const auto channel = [](std::int32_t v) { return std::clamp(v, 0, 255); };
        return makeColour(channel(luma + m_redOfCr[cr & 255]),
                          channel(luma + ((m_greenOfCb[cb & 255] + m_greenOfCr[cr & 255]) >> 16)),
                          channel(luma + m_blueOfCb[cb & 255]));
    }

private:
    std::array<std::int32_t, 256> m_y{}, m_redOfCr{}, m_blueOfCb{}, m_greenOfCr{}, m_greenOfCb{};
};

// A bilevel picture held at 1 bit a pixel as libtiff decodes it: rows of
// ceil(width / 8) bytes, the first pixel in the most significant bit. A page of
// 32767 × 32767 takes 128 MiB.
class BilevelSource final : public PixelSource {
public:
    BilevelSource(std::unique_ptr<std::uint8_t[]> bits, int w, int h, Colour zero, Colour one)
        : m_bits(std::move(bits)),
          m_width(w),
          m_height(h),
          m_rowBytes((static_cast<std::size_t>(w) + 7) / 8),
          m_colours{zero, one} {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* row = m_bits.get() + m_rowBytes * static_cast<std::size_t>(y);
        int x = x0;
        const int end = x0 + n;
        for (; x < end && (x & 7) != 0; ++x) *out++ = m_colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
        for (; x + 8 <= end; x += 8, out += 8) {
            const unsigned byte = row[x >> 3];
            for (int b = 0; b < 8; ++b) out[b] = m_colours[(byte >> (7 - b)) & 1];
        }
        for (; x < end; ++x) *out++ = m_colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }

private:
    std::unique_ptr<std::uint8_t[]> m_bits;
    int m_width;
    int m_height;
    std::size_t m_rowBytes;
    Colour m_colours[2];
};

// libtiff's handle on a file, with the client it reads through and the messages it
// gives, whose addresses it holds: they live and go together.
struct OpenTiff {
    Client client;
    Messages messages;
    std::string tiffName;
    TIFF* tif = nullptr;
    int ownFd = -1;  // a descriptor of its own, once the file is read as rows are asked for

    OpenTiff() = default;
    OpenTiff(const OpenTiff&) = delete;
    OpenTiff& operator=(const OpenTiff&) = delete;
    ~OpenTiff() {
        if (tif) TIFFClose(tif);
        if (ownFd >= 0) platform::closeFile(ownFd);
    }
};

// A bilevel picture of strips, decoded as its rows are asked for: the strip that holds
// the row, one strip held at a time (rows are read bottom first, a strip at a time).
// Every strip was decoded once before, so a strip fails only where the file changed.
class BilevelStrips final : public PixelSource {
public:
    BilevelStrips(std::shared_ptr<OpenTiff> open, const std::string& name, int w, int h,
                  std::uint32_t rowsPerStrip, std::size_t stripBytes, Colour zero, Colour one)
        : m_open(std::move(open)),
          m_name(name),
          m_width(w),
          m_height(h),
          m_rowsPerStrip(rowsPerStrip),
          m_rowBytes((static_cast<std::size_t>(w) + 7) / 8),
          m_strip(std::make_unique_for_overwrite<std::uint8_t[]>(stripBytes)),
          m_stripBytes(stripBytes),
          m_colours{zero, one} {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* row = rowAt(static_cast<std::uint32_t>(y));
        for (int x = x0; x < x0 + n; ++x) *out++ = m_colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }
    // The file is to be replaced: every row is decoded now, at 1 bit a pixel.
    void detachFrom(const std::string& name) const override {
        if (m_whole || !isFileNamed(m_open->client.fd, name)) return;
        const std::size_t bytes = m_rowBytes * static_cast<std::size_t>(m_height);
        std::unique_ptr<std::uint8_t[]> whole;
        try {
            whole = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        } catch (const std::bad_alloc&) {
            throw fileError(
                m_name, concat("not enough memory for a ", m_width, " × ", m_height, " picture"));
        }
        for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(m_height); y += m_rowsPerStrip) {
            const std::size_t rows = std::min<std::size_t>(m_rowsPerStrip, m_height - y);
            std::memcpy(whole.get() + y * m_rowBytes, rowAt(y), rows * m_rowBytes);
        }
        m_whole = std::move(whole);
        m_open.reset();
    }

private:
    const std::uint8_t* rowAt(std::uint32_t y) const {
        if (m_whole) return m_whole.get() + y * m_rowBytes;
        const std::uint32_t strip = y / m_rowsPerStrip;
        if (strip != m_held) {
            m_held = kNone;
            m_open->messages.clear();
            if (TIFFReadEncodedStrip(m_open->tif, strip, m_strip.get(),
                                     static_cast<tmsize_t>(m_stripBytes)) < 0 ||
                m_open->messages.damage())
                throw fileError(m_name, concat("damaged TIFF file: the data of row ",
                                               strip * m_rowsPerStrip + 1, " of ", m_height,
                                               " cannot be decoded (the file changed)"));
            m_held = strip;
        }
        return m_strip.get() + (y - strip * m_rowsPerStrip) * m_rowBytes;
    }

    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    mutable std::shared_ptr<OpenTiff> m_open;
    std::string m_name;
    int m_width;
    int m_height;
    std::uint32_t m_rowsPerStrip;
    std::size_t m_rowBytes;
    std::unique_ptr<std::uint8_t[]> m_strip;
    std::size_t m_stripBytes;
    mutable std::uint32_t m_held = kNone;
    mutable std::unique_ptr<std::uint8_t[]> m_whole;  // every row, once detached
    Colour m_colours[2];
};

bool isFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

// The most bytes one byte of a codec's data decodes to, or 0 when there is no useful
// bound: in CCITT's codes a white row under a white row is one bit, whatever its width.
// Rows stored as they are take the general bound: they are read as they come, so that
// memory follows the data, and a cut file is refused as cut.
std::uint64_t codecExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes repeat a byte 128 times
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_JPEG:
            // At least a bit for every 8 × 8 block of each component: 512 for grey,
            // under 1400 for subsampled colour turned into RGB.
            return 2048;
        default:
            if (isFax(compression)) return 0;
            return 4096;  // LZW stays under it; taken for every other codec too
    }
}

// Elevation models: one signed or floating-point sample a pixel.
enum class Elevation { None, Int16, Int32, Float32, Float64 };

class Decoder : public std::enable_shared_from_this<Decoder> {
public:
    Decoder(int fd, const std::string& name, const LoadOptions& options)
        : m_name(name), m_options(options) {
        m_client.fd = fd;
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Picture decode();

private:
    friend class BandSource;
    std::uint64_t storedBytes() const;
    // A header can claim any size, but the stored data cannot decode to more than the
    // codec's greatest expansion of them: a buffer of `bytes` above kFreeBytes, for a
    // `what` of w × h whose stored data decode to `decoded` bytes, is refused beyond
    // that before it is allocated. Codecs without a bound are not refused here: their
    // pictures are held at 1 bit a pixel, and a damaged strip fails as it is decoded.
    void refuseUnbacked(std::uint64_t bytes, std::uint64_t decoded, const char* what,
                        std::uint32_t w, std::uint32_t h) const;
    void refuseUnbacked(std::uint64_t bytes, const char* what, std::uint32_t w,
                        std::uint32_t h) const {
        refuseUnbacked(bytes, bytes, what, w, h);
    }
    // After libtiff decoded a strip or tile without failing: an error it gave, or a
    // warning of invented pixels, meanwhile means the data are damaged.
    void checkDecoded(std::uint32_t strile, std::int64_t row) const {
        if (m_messages.damage()) failReading(strile, row);
    }
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    [[noreturn]] void fail(const std::string& reason, ErrorKind kind) const {
        throw fileError(m_name, reason, kind);
    }
    [[noreturn]] void refuseLayout(const std::string& what) const {
        fail("unsupported TIFF layout: " + what);
    }
    [[noreturn]] void refuseSamples(unsigned bits, const char* what) const {
        fail(concat(bits, "-bit ", what, " samples: not a picture of colours 0-255"),
             ErrorKind::unsupported);
    }
    // Takes the picture as an elevation model, when the run reads them.
    void takeElevation(Elevation elevation, unsigned bits, const char* what);
    // Sample i of a decoded row of an elevation model, and whether it is a valid one.
    double elevationAt(const std::uint8_t* row, std::size_t i) const;
    bool isValid(double v) const;
    // Widens the range of valid elevations by those of `n` samples of a decoded row.
    void noteRange(const std::uint8_t* row, std::size_t n);
    // Samples x0 ... x0 + n - 1 of a decoded row at full depth.
    void deepElevations(const std::uint8_t* row, int x0, int n, std::uint16_t* out) const;
    SampleScale elevationScale() const;
    // The stored samples of the red channel (or grey) at full depth, for grey and RGB.
    void deepChannel(const std::uint8_t* row, int x0, int n, std::uint16_t* out) const;
    // Whether the pixels can be decoded again a strip (or a row of tiles) at a time as
    // their rows are asked for, and the picture so read.
    bool streamable() const;
    Picture decodeStreamed();
    // Another decoder of the same picture, with a libtiff handle of its own on the same
    // descriptor (for another thread).
    std::unique_ptr<Decoder> another() const;
    // Decodes every strip or tile to check it, and finds an elevation model's range,
    // on threads that each read a part of them through a libtiff handle of its own.
    void checkAll();
    // Whether every strip of rows stored as they are lies whole inside the file, so
    // that reading them cannot fail.
    bool stripsInsideFile() const;
    [[noreturn]] void failOpening() const;
    // Reading strip or tile `strile` failed: for row `row` of the picture (from 0), or
    // for that tile when `row` is kTile. `storedRowBytes` is what a row of the strip
    // takes when its rows are stored as they are, else 0.
    [[noreturn]] void failReading(std::uint32_t strile, std::int64_t row,
                                  std::uint64_t storedRowBytes = 0) const;
    // "row 3 of 64", "tile 2 of 4": the place in messages, counted from 1.
    std::string rowName(std::int64_t row) const {
        return concat("row ", row + 1, " of ", m_height);
    }
    std::string tileName(std::uint32_t tile) const {
        return concat("tile ", tile + 1, " of ", TIFFNumberOfTiles(m_tif));
    }
    void open();
    // What libtiff made of the directory is what the file stores: no entry that makes
    // the pixels was ignored, guessed or given twice.
    void checkDirectory();
    // The JPEG stream of strip or tile `strile` holds a picture of the strip's or the
    // tile's size, `w` × `h` (a last strip may hold more rows; libtiff would fill what
    // a smaller one lacks with zeros), and if progressive, fewer than kMaxScans scans.
    void checkJpegFrame(std::uint32_t strile, std::int64_t row, std::uint32_t w,
                        std::uint32_t h) const;
    void readLayout();
    void readYCbCrLayout(std::uint16_t samples, std::uint16_t planar, std::uint16_t compression);
    void readPalette(unsigned bits);
    void readNodata();
    // The colour of Y, Cb, Cr by the conversion libtiff's RGBA interface makes.
    Colour ycbcrColour(unsigned y, unsigned cb, unsigned cr) const;
    // Converts `n` pixels of a decoded row at `in` to the held pixels at `out`: with
    // separate planes one channel (`plane`), else all channels of each pixel.
    void storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                     std::size_t plane) const;
    template <int Bits>
    void storeRow(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                  std::size_t plane) const;
    // Decodes the pixels into `pixels`: held pixels, or for a bilevel picture the
    // decoded rows of 1 bit a pixel; with no `pixels`, decodes them only to check them
    // (and to find the range of an elevation model).
    void readStrips(std::uint8_t* pixels);
    void readTiles(std::uint8_t* pixels);
    Picture decodeBilevel();
    // A bilevel picture of small strips, read as its rows are asked for; the null
    // Picture for other layouts.
    Picture decodeBilevelStrips(Colour zero, Colour one);
    // Subsampled YCbCr: blocks of h × v pixels, stored as their Y samples, then Cb, Cr.
    void storeBlocks(const std::uint8_t* in, std::size_t bytes, std::uint32_t x0, std::uint32_t y0,
                     std::uint32_t w, std::uint32_t rows, std::uint8_t* pixels,
                     const std::string& where) const;
    void readSubsampled(std::uint8_t* pixels);

    const std::string m_name;
    const LoadOptions m_options;
    std::shared_ptr<OpenTiff> m_open = std::make_shared<OpenTiff>();
    Client& m_client = m_open->client;
    Messages& m_messages = m_open->messages;
    TIFF*& m_tif = m_open->tif;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Kind m_kind = Kind::Grey;
    std::size_t m_channels = 1;  // colour samples per pixel: 3 for RGB, 4 for CMYK, else 1
    std::size_t m_samples = 1;   // samples per pixel, extra samples included
    unsigned m_bits = 8;
    bool m_separate = false;
    bool m_bilevel = false;  // 1-bit grey or palette: held at 1 bit a pixel
    std::uint16_t m_compression = COMPRESSION_NONE;
    std::uint16_t m_subsampleX = 1;  // YCbCr blocks of m_subsampleX × m_subsampleY pixels
    std::uint16_t m_subsampleY = 1;
    std::vector<std::uint8_t> m_table;  // a sample's 8-bit value (or palette index) by stored value
    YCbCrTables m_ycbcr;
    Palette m_palette{};
    bool m_invert = false;  // white is zero
    Elevation m_elevation = Elevation::None;
    std::optional<double> m_nodata;  // GDAL's nodata value, as its tag gives it
    // A part of the strips or rows of tiles checked on a thread of its own: those whose
    // index modulo m_parts is m_part; m_at is where it is, in the order of the file.
    unsigned m_part = 0;
    unsigned m_parts = 1;
    std::uint64_t m_at = 0;
    bool m_anyValid = false;  // the range of valid elevations, once one is seen
    double m_least = 0;
    double m_greatest = 0;
};

// libtiff could not read the header or the first directory: its messages say which.
void Decoder::failOpening() const {
    const Messages& m = m_messages;
    if (m_client.size < 8 || m.say("Cannot read TIFF header"))
        fail("truncated: the header ends early");
    if (m.say("bad magic number") || m.say("bad version number") || m.say("BigTIFF"))
        fail("damaged TIFF file: its header is not a TIFF header");
    if (m.say("IO error during reading of") || m.cutValues)
        fail("truncated: the values of its directory end early");
    // libtiff lays contiguous YCbCr out for 3 samples a pixel only.
    if (m.say("td_samplesperpixel"))
        fail("unsupported TIFF layout: YCbCr with other than 3 samples a pixel");
    if (const std::string field = m.quotedAfter("missing required \""); !field.empty())
        fail("damaged TIFF file: its directory has no " + field + " field");
    for (const char* invalid : {"Incorrect count for \"", "values per sample for \""})
        if (const std::string field = m.quotedAfter(invalid); !field.empty())
            fail("damaged TIFF file: its " + field + " field is invalid");
    if (m.say("zero scanline size")) fail("damaged TIFF file: its rows have no size");
    if (m.say("directory") || m.say("IFD") || m.errors.empty())
        fail("damaged TIFF file: its directory is empty or cut");
    fail("damaged TIFF file: its directory cannot be read");
}

void Decoder::failReading(std::uint32_t strile, std::int64_t row,
                          std::uint64_t storedRowBytes) const {
    const std::string where = row == kTile ? tileName(strile) : rowName(row);
    int missing = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, strile, &missing);
    const std::uint64_t count = TIFFGetStrileByteCountWithErr(m_tif, strile, &missing);
    if (missing != 0 || count == 0 || offset == 0)
        fail("damaged TIFF file: " + where + " has no data");
    if (offset >= m_client.size || count > m_client.size - offset) {
        // Rows stored as they are say which of the strip's rows the file ends in.
        if (row != kTile && storedRowBytes > 0 && offset < m_client.size) {
            std::uint32_t rowsPerStrip = 0;
            TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            const std::int64_t first = rowsPerStrip > 0 ? row - row % rowsPerStrip : row;
            const auto whole = static_cast<std::int64_t>(
                std::min<std::uint64_t>((m_client.size - offset) / storedRowBytes, m_height));
            const std::int64_t last =
                rowsPerStrip > 0 ? std::min<std::int64_t>(first + rowsPerStrip, m_height) - 1 : row;
            row = std::clamp(first + whole, row, std::max(row, last));
        }
        fail("truncated: the data ends inside " + (row == kTile ? where : rowName(row)));
    }
    const Messages& m = m_messages;
    if (m.say("Not enough data") || m.say("Premature end") || m.say("Read error") ||
        m.say("not terminated") || m.say("ended early") || m.say("end of data") || m.say("EOF"))
        fail("damaged TIFF file: the data of " + where + " ends early");
    fail("damaged TIFF file: the data of " + where + " cannot be decoded");
}

void Decoder::open() {
    m_client.size = fileSize(m_client.fd, m_name);

    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &m_messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keepWarning, &m_messages);
    m_open->tiffName = displayName(m_name);
    m_tif = TIFFClientOpenExt(m_open->tiffName.c_str(), "r", &m_client, clientRead, clientWrite,
                              clientSeek, clientClose, clientSize, clientMap, clientUnmap,
                              options.get());
    if (!m_tif) failOpening();
    // Deflate data are inflated by zlib, which stops where the strip is full: the
    // faster whole-strip decoder libtiff may use instead leaves a strip whose data hold
    // more than it needs undefined, and rows read one by one would then differ from
    // the same rows read a strip at a time.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
        TIFFSetField(m_tif, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    m_messages.clear();  // what libtiff put up with while reading the directory
}

namespace {

// The tags whose values make the pixels. `scalar`: one integer, which libtiff keeps as
// it is, so that its value can be compared; `wide`: held as 32 bits, else 16.
struct PixelTag {
    std::uint16_t tag;
    const char* name;
    bool scalar;
    bool wide;
};
constexpr PixelTag kPixelTags[] = {
    {TIFFTAG_IMAGEWIDTH, "ImageWidth", true, true},
    {TIFFTAG_IMAGELENGTH, "ImageLength", true, true},
    {TIFFTAG_BITSPERSAMPLE, "BitsPerSample", false, false},
    {TIFFTAG_COMPRESSION, "Compression", true, false},
    {TIFFTAG_PHOTOMETRIC, "PhotometricInterpretation", true, false},
    {TIFFTAG_FILLORDER, "FillOrder", true, false},
    {TIFFTAG_STRIPOFFSETS, "StripOffsets", false, false},
    {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel", true, false},
    {TIFFTAG_ROWSPERSTRIP, "RowsPerStrip", false, false},  // libtiff may cut a strip up
    {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts", false, false},
    {TIFFTAG_PLANARCONFIG, "PlanarConfiguration", true, false},
    {TIFFTAG_PREDICTOR, "Predictor", true, false},
    {TIFFTAG_COLORMAP, "ColorMap", false, false},
    {TIFFTAG_TILEWIDTH, "TileWidth", true, true},
    {TIFFTAG_TILELENGTH, "TileLength", true, true},
    {TIFFTAG_TILEOFFSETS, "TileOffsets", false, false},
    {TIFFTAG_TILEBYTECOUNTS, "TileByteCounts", false, false},
    {TIFFTAG_EXTRASAMPLES, "ExtraSamples", false, false},
    {TIFFTAG_SAMPLEFORMAT, "SampleFormat", false, false},
    {TIFFTAG_YCBCRCOEFFICIENTS, "YCbCrCoefficients", false, false},
    {TIFFTAG_YCBCRSUBSAMPLING, "YCbCrSubsampling", false, false},
    {TIFFTAG_REFERENCEBLACKWHITE, "ReferenceBlackWhite", false, false},
};

// Codecs that read the Predictor tag; for the others libtiff does not know the tag.
bool readsPredictor(std::uint16_t compression) {
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA ||
           compression == COMPRESSION_ZSTD;
}

}  // namespace

void Decoder::checkDirectory() {
    const std::vector<TiffEntry> entries = readFirstDirectory(m_client.fd);
    if (entries.empty()) return;  // libtiff read it: what it read is all there is
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    // libtiff ignores the values it cannot read, and may then guess others.
    for (const TiffEntry& e : entries)
        if (e.end > m_client.size &&
            std::any_of(std::begin(kPixelTags), std::end(kPixelTags),
                        [&e](const PixelTag& t) { return t.tag == e.tag; }))
            fail("truncated: the values of its directory end early");
    const auto invalid = [this](const PixelTag& t) {
        fail(concat("damaged TIFF file: its ", t.name, " field is invalid"));
    };
    for (const PixelTag& t : kPixelTags) {
        const TiffEntry* first = nullptr;
        for (const TiffEntry& e : entries) {
            if (e.tag != t.tag) continue;
            if (!first) {
                first = &e;
            } else if (e.type != first->type || e.count != first->count ||
                       e.field != first->field) {
                fail(concat("damaged TIFF file: its ", t.name, " field is given twice"));
            }
        }
        if (!first) continue;
        if (t.tag == TIFFTAG_PREDICTOR && !readsPredictor(compression)) continue;
        // Whether libtiff took the entry, and its value.
        std::uint64_t value = 0;
        bool taken = false;
        if (t.scalar && t.wide) {
            std::uint32_t v = 0;
            taken = TIFFGetField(m_tif, t.tag, &v) != 0;
            value = v;
        } else if (t.scalar) {
            std::uint16_t v = 0;
            taken = TIFFGetField(m_tif, t.tag, &v) != 0;
            value = v;
        } else if (t.tag == TIFFTAG_BITSPERSAMPLE || t.tag == TIFFTAG_SAMPLEFORMAT) {
            std::uint16_t v = 0;
            taken = TIFFGetField(m_tif, t.tag, &v) != 0;
        } else if (t.tag == TIFFTAG_ROWSPERSTRIP) {
            std::uint32_t v = 0;
            taken = TIFFGetField(m_tif, t.tag, &v) != 0;
        } else if (t.tag == TIFFTAG_COLORMAP) {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            taken = TIFFGetField(m_tif, t.tag, &r, &g, &b) != 0;
        } else if (t.tag == TIFFTAG_EXTRASAMPLES) {
            std::uint16_t n = 0;
            std::uint16_t* kinds = nullptr;
            taken = TIFFGetField(m_tif, t.tag, &n, &kinds) != 0;
        } else if (t.tag == TIFFTAG_YCBCRSUBSAMPLING) {
            std::uint16_t h = 0, v = 0;
            taken = TIFFGetField(m_tif, t.tag, &h, &v) != 0;
        } else if (t.tag == TIFFTAG_YCBCRCOEFFICIENTS || t.tag == TIFFTAG_REFERENCEBLACKWHITE) {
            float* values = nullptr;
            taken = TIFFGetField(m_tif, t.tag, &values) != 0;
        } else {  // strip and tile offsets and byte counts
            std::uint64_t* values = nullptr;
            taken = TIFFGetField(m_tif, t.tag, &values) != 0;
        }
        if (!taken) invalid(t);
        // Old-style JPEG data are YCbCr, which scanners often called RGB: libtiff reads
        // them as YCbCr, as they are.
        const bool ycbcrCalledRgb = t.tag == TIFFTAG_PHOTOMETRIC &&
                                    compression == COMPRESSION_OJPEG && first->value &&
                                    *first->value == PHOTOMETRIC_RGB && value == PHOTOMETRIC_YCBCR;
        if (t.scalar && !ycbcrCalledRgb && (!first->value || *first->value != value)) invalid(t);
    }
    // libtiff works byte counts out when they are missing, and that of a single strip
    // when it looks wrong to it (it may then cut the strip up).
    const bool tiled = TIFFIsTiled(m_tif) != 0;
    const std::uint16_t counts = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    const auto stored = std::find_if(entries.begin(), entries.end(),
                                     [counts](const TiffEntry& e) { return e.tag == counts; });
    if (stored == entries.end())
        fail(concat("damaged TIFF file: its directory has no ",
                    tiled ? "TileByteCounts" : "StripByteCounts", " field"));
    if (!tiled && stored->value) {
        int missing = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, 0, &missing);
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0, n = TIFFNumberOfStrips(m_tif); i < n && sum <= m_client.size; ++i)
            sum += TIFFGetStrileByteCountWithErr(m_tif, i, &missing);
        // Where the count it works out lies past the end, reading the strip says so.
        if (missing == 0 && sum != *stored->value && offset <= m_client.size &&
            sum <= m_client.size - offset)
            fail("damaged TIFF file: its StripByteCounts field is invalid");
    }
}

// Progressive JPEG data of this many scans are refused, as libtiff and libjpeg's tools
// refuse them.
constexpr unsigned kMaxScans = 100;

void Decoder::checkJpegFrame(std::uint32_t strile, std::int64_t row, std::uint32_t w,
                             std::uint32_t h) const {
    int missing = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, strile, &missing);
    const std::uint64_t count = TIFFGetStrileByteCountWithErr(m_tif, strile, &missing);
    if (missing != 0) return;  // decoding says what is wrong
    const auto frame = jpegFrame(m_client.fd, offset, count);
    if (!frame) return;  // decoding says what is wrong
    const std::string where = row == kTile ? tileName(strile) : rowName(row);
    const bool lastStrip = row != kTile && row + h >= m_height;
    if (frame->width != w || frame->height < h || (frame->height > h && !lastStrip))
        fail(concat("damaged TIFF file: the JPEG data of ", where, " hold ", frame->width, " × ",
                    frame->height, " pixels, not ", w, " × ", h));
    // Each scan of progressive data walks the whole strip or tile.
    if (frame->progressive &&
        jpegScans(m_client.fd, frame->end, std::min(offset + count, m_client.size), kMaxScans) >=
            kMaxScans)
        fail(concat("damaged TIFF file: the JPEG data of ", where, " have ", kMaxScans,
                    " scans or more"));
}

void Decoder::readLayout() {
    std::uint16_t bits = 0, samples = 0, format = 0, planar = 0, compression = 0;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (bits == 0 || samples == 0) fail("damaged TIFF file: its pixels have no samples");

    std::uint16_t photometric = 0;
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        // Guessed as libtiff's RGBA interface does.
        const bool fax = isFax(compression);
        photometric = samples >= 3 ? PHOTOMETRIC_RGB
                      : fax        ? PHOTOMETRIC_MINISWHITE
                                   : PHOTOMETRIC_MINISBLACK;
    }
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_YCBCR:
            break;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inks = 0;
            TIFFGetFieldDefaulted(m_tif, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK) refuseLayout("separated inks other than CMYK");
            break;
        }
        default:
            refuseLayout(photometricName(photometric));
    }

    // Height maps often come as signed or floating-point elevations: they are not
    // colours, and a cast would turn -1 into 255 without a word. Full-depth runs read
    // those of one sample a pixel as elevation models.
    const bool oneGrey = samples == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    switch (format) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID:
            break;
        case SAMPLEFORMAT_INT:
            if (!oneGrey || (bits != 16 && bits != 32)) refuseSamples(bits, "signed integer");
            takeElevation(bits == 16 ? Elevation::Int16 : Elevation::Int32, bits, "signed integer");
            break;
        case SAMPLEFORMAT_IEEEFP:
            if (!oneGrey || (bits != 32 && bits != 64)) refuseSamples(bits, "floating-point");
            takeElevation(bits == 32 ? Elevation::Float32 : Elevation::Float64, bits,
                          "floating-point");
            break;
        case SAMPLEFORMAT_COMPLEXINT:
        case SAMPLEFORMAT_COMPLEXIEEEFP:
            refuseSamples(bits, "complex");
        default:
            refuseLayout(concat("sample format ", format));
    }
    if (bits > 16 && m_elevation == Elevation::None) refuseSamples(bits, "integer");

    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        refuseLayout(codec ? concat(codec->name, " compression")
                           : concat("compression ", compression));
    }
    if (m_elevation != Elevation::None) {
        if (isFax(compression) || compression == COMPRESSION_JPEG ||
            compression == COMPRESSION_OJPEG)
            refuseLayout(
                concat("elevation model with ", TIFFFindCODEC(compression)->name, " compression"));
        m_kind = Kind::Grey;
        m_channels = 1;
        m_samples = 1;
        m_bits = bits;
        m_separate = planar == PLANARCONFIG_SEPARATE;
        m_compression = compression;
        readNodata();
        return;
    }

    switch (photometric) {
        case PHOTOMETRIC_RGB:
            m_kind = Kind::Rgb;
            m_channels = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            m_kind = Kind::Palette;
            m_channels = 1;
            break;
        case PHOTOMETRIC_SEPARATED:
            m_kind = Kind::Cmyk;
            m_channels = 4;
            break;
        case PHOTOMETRIC_YCBCR:
            if (bits != 8) refuseLayout(concat(bits, "-bit YCbCr"));
            readYCbCrLayout(samples, planar, compression);
            break;
        default:
            m_kind = Kind::Grey;
            m_channels = 1;
            break;
    }
    m_samples = samples;
    m_bits = bits;
    m_separate = planar == PLANARCONFIG_SEPARATE;
    m_compression = compression;
    m_bilevel = bits == 1 && samples == 1 && (m_kind == Kind::Grey || m_kind == Kind::Palette);
    // CCITT's codes are of bilevel rows only.
    if (isFax(compression) && !m_bilevel)
        refuseLayout(concat("CCITT compression of ", samples, " ", bits, "-bit samples a pixel"));
    if (m_samples < m_channels)
        fail(concat("damaged TIFF file: its pixels have ", samples, " samples, ", kindName(m_kind),
                    " needs ", m_channels));

    const bool palette = m_kind == Kind::Palette;
    if (palette && bits > 8) refuseLayout(concat(bits, "-bit ", kindName(m_kind)));
    const unsigned max = (1u << bits) - 1;
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    m_invert = invert;
    m_table.resize(std::size_t{max} + 1);
    for (unsigned v = 0; v <= max; ++v)
        m_table[v] = static_cast<std::uint8_t>(palette ? static_cast<int>(v)
                                                       : scaleToByte(invert ? max - v : v, max));
    if (palette) readPalette(bits);
}

// GDAL's nodata value: a number as text. libtiff passes its length first, as 16 or 32
// bits as its version describes the tag.
void Decoder::readNodata() {
    const TIFFField* field = TIFFFindField(m_tif, TIFFTAG_GDAL_NODATA, TIFF_ANY);
    if (!field) return;
    const char* chars = nullptr;
    std::size_t length = std::string::npos;
    if (!TIFFFieldPassCount(field)) {
        if (!TIFFGetField(m_tif, TIFFTAG_GDAL_NODATA, &chars)) return;
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        std::uint32_t count = 0;
        if (!TIFFGetField(m_tif, TIFFTAG_GDAL_NODATA, &count, &chars)) return;
        length = count;
    } else {
        std::uint16_t count = 0;
        if (!TIFFGetField(m_tif, TIFFTAG_GDAL_NODATA, &count, &chars)) return;
        length = count;
    }
    if (!chars) return;
    const std::string text(
        chars, length == std::string::npos ? std::strlen(chars) : strnlen(chars, length));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    while (*end == ' ' || *end == '\t') ++end;
    if (text.empty() || end == text.c_str() || *end != '\0')
        fail(concat("damaged TIFF file: its nodata value \"", text, "\" is not a number"));
    m_nodata = v;
}

void Decoder::readYCbCrLayout(std::uint16_t samples, std::uint16_t planar,
                              std::uint16_t compression) {
    if (compression == COMPRESSION_JPEG && planar == PLANARCONFIG_CONTIG) {
        // libjpeg converts to RGB, and undoes the subsampling, as it decodes.
        if (samples != 3) refuseLayout("JPEG YCbCr with extra samples");
        if (!TIFFSetField(m_tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            fail("damaged TIFF file: its JPEG data cannot be converted to RGB");
        m_kind = Kind::Rgb;
        m_channels = 3;
        return;
    }
    m_kind = Kind::YCbCr;
    m_channels = 3;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_YCBCRSUBSAMPLING, &m_subsampleX, &m_subsampleY);
    const auto valid = [](unsigned n) { return n == 1 || n == 2 || n == 4; };
    if (!valid(m_subsampleX) || !valid(m_subsampleY))
        fail(concat("damaged TIFF file: its YCbCr subsampling ", m_subsampleX, " × ", m_subsampleY,
                    " is invalid"));
    const bool subsampled = m_subsampleX != 1 || m_subsampleY != 1;
    if (subsampled && planar == PLANARCONFIG_SEPARATE)
        refuseLayout(
            concat("YCbCr subsampled ", m_subsampleX, " × ", m_subsampleY, " in separate planes"));
    // libtiff lays subsampled data out for 3 samples a pixel only.
    if (subsampled && samples != 3) refuseLayout("subsampled YCbCr with extra samples");

    // The colours are those libtiff's RGBA interface gives, with the checks it makes
    // first (the conversion divides by the green coefficient).
    float* luma = nullptr;
    float* reference = nullptr;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_REFERENCEBLACKWHITE, &reference);
    const auto finite = [](float v) { return v > -2147483520.0f && v < 2147483647.0f; };
    if (!luma || !reference || !std::all_of(luma, luma + 3, finite) || luma[1] == 0.0f ||
        !std::all_of(reference, reference + 6, finite))
        fail("damaged TIFF file: its YCbCr coefficients are invalid");
    m_ycbcr.init(luma, reference);
}

Colour Decoder::ycbcrColour(unsigned y, unsigned cb, unsigned cr) const {
    return m_ycbcr.colour(y, cb, cr);
}

// Colour maps are read as libtiff's RGBA interface reads them: 16-bit entries keep
// their high byte, and a map whose entries all fit in 8 bits was written by a program
// that stored 8-bit values as they are.
void Decoder::readPalette(unsigned bits) {
    std::uint16_t* r = nullptr;
    std::uint16_t* g = nullptr;
    std::uint16_t* b = nullptr;
    if (!TIFFGetField(m_tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        fail("damaged TIFF file: a palette picture without a colour map");
    const std::size_t n = std::size_t{1} << bits;
    const bool eightBit = std::all_of(r, r + n, [](unsigned v) { return v < 256; }) &&
                          std::all_of(g, g + n, [](unsigned v) { return v < 256; }) &&
                          std::all_of(b, b + n, [](unsigned v) { return v < 256; });
    const int shift = eightBit ? 0 : 8;
    for (std::size_t i = 0; i < n; ++i)
        m_palette[i] = makeColour(r[i] >> shift, g[i] >> shift, b[i] >> shift);
}

template <int Bits>
void Decoder::storeRow(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                       std::size_t plane) const {
    const std::uint8_t* table = m_table.data();
    const auto value = [in, table](std::size_t i) { return table[sampleOf<Bits>(in, i)]; };
    if (m_kind == Kind::Cmyk) {
        if (!m_separate) {
            for (std::size_t i = 0, s = 0; i < n; ++i, s += m_samples, out += 3)
                putRgb(out, cmykToColour(value(s), value(s + 1), value(s + 2), value(s + 3)));
        } else if (plane < 3) {
            // Cyan, magenta and yellow wait in the red, green and blue bytes for black
            // (and Y and Cb below for Cr).
            for (std::size_t i = 0; i < n; ++i) out[3 * i + plane] = value(i);
        } else {
            for (std::size_t i = 0; i < n; ++i, out += 3)
                putRgb(out, cmykToColour(out[0], out[1], out[2], value(i)));
        }
    } else if (m_kind == Kind::YCbCr) {
        if (!m_separate) {
            for (std::size_t i = 0, s = 0; i < n; ++i, s += m_samples, out += 3)
                putRgb(out, ycbcrColour(value(s), value(s + 1), value(s + 2)));
        } else if (plane < 2) {
            for (std::size_t i = 0; i < n; ++i) out[3 * i + plane] = value(i);
        } else {
            for (std::size_t i = 0; i < n; ++i, out += 3)
                putRgb(out, ycbcrColour(out[0], out[1], value(i)));
        }
    } else if (m_separate) {
        for (std::size_t i = 0; i < n; ++i) out[i * m_channels + plane] = value(i);
    } else {
        for (std::size_t i = 0, s = 0; i < n; ++i, s += m_samples)
            for (std::size_t c = 0; c < m_channels; ++c) out[i * m_channels + c] = value(s + c);
    }
}

void Decoder::storePixels(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                          std::size_t plane) const {
    using Store =
        void (Decoder::*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) const;
    static constexpr auto kStores = []<std::size_t... B>(std::index_sequence<B...>) {
        return std::array<Store, sizeof...(B)>{&Decoder::storeRow<static_cast<int>(B) + 1>...};
    }
    (std::make_index_sequence<16>());
    (this->*kStores[m_bits - 1])(in, n, out, plane);
}

std::size_t heldBytes(Kind kind) { return kind == Kind::Grey || kind == Kind::Palette ? 1 : 3; }

// Copies `n` bits from the start of `in` to `out` from bit `at` on (most significant
// bit first).
void copyBits(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t at) {
    if (at % 8 == 0) {
        std::memcpy(out + at / 8, in, n / 8);
        if (n % 8 != 0) {
            const auto keep = static_cast<std::uint8_t>(0xff >> (n % 8));
            out[(at + n) / 8] =
                static_cast<std::uint8_t>((out[(at + n) / 8] & keep) | (in[n / 8] & ~keep));
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i, ++at) {
        const auto bit = static_cast<std::uint8_t>(0x80 >> (at % 8));
        if ((in[i / 8] >> (7 - i % 8)) & 1)
            out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | bit);
        else
            out[at / 8] = static_cast<std::uint8_t>(out[at / 8] & ~bit);
    }
}

void Decoder::readStrips(std::uint8_t* pixels) {
    const tmsize_t lineSize = TIFFScanlineSize(m_tif);
    if (lineSize <= 0) fail("damaged TIFF file: its rows have no size");
    // Extra samples make a row as long as the header likes, whatever the picture's size.
    refuseUnbacked(static_cast<std::uint64_t>(lineSize), "row", m_width, 1);
    auto line = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(lineSize));
    const bool stored = m_compression == COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, m_height);
    const std::size_t rowBytes = m_bilevel ? (m_width + 7) / 8 : m_width * heldBytes(m_kind);
    const std::size_t planes = m_separate ? m_channels : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const auto sample = static_cast<std::uint16_t>(plane);
        for (std::uint32_t y = 0; y < m_height; ++y) {
            if (m_parts > 1 && (y / rowsPerStrip) % m_parts != m_part) {
                y += rowsPerStrip - 1 - y % rowsPerStrip;  // the next strip
                continue;
            }
            m_at = std::uint64_t{plane} * m_height + y;
            if (m_compression == COMPRESSION_JPEG && y % rowsPerStrip == 0)
                checkJpegFrame(TIFFComputeStrip(m_tif, y, sample), y, m_width,
                               std::min(rowsPerStrip, m_height - y));
            if (TIFFReadScanline(m_tif, line.get(), y, sample) < 0)
                failReading(TIFFComputeStrip(m_tif, y, sample), y,
                            stored ? static_cast<std::uint64_t>(lineSize) : 0);
            checkDecoded(TIFFComputeStrip(m_tif, y, sample), y);
            if (!pixels)
                noteRange(line.get(), m_width);
            else if (m_bilevel)
                std::memcpy(pixels + y * rowBytes, line.get(), rowBytes);
            else
                storePixels(line.get(), m_width, pixels + y * rowBytes, plane);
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
        fail("damaged TIFF file: its tiles have no size");
    // Without a bound on the codec, a tile may not be larger than the picture needs.
    if (codecExpansion(m_compression) == 0 && tileSize > static_cast<tmsize_t>(kFreeBytes) &&
        (tileWidth > m_width + 15 || tileLength > m_height + 15))
        fail(concat("tile too large: ", tileWidth, " × ", tileLength, " for a picture of ", m_width,
                    " × ", m_height));
    refuseUnbacked(static_cast<std::uint64_t>(tileSize), "tile", tileWidth, tileLength);
    auto tile = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(tileSize));
    const std::size_t held = heldBytes(m_kind);
    const std::size_t rowBytes = m_bilevel ? (m_width + 7) / 8 : m_width * held;
    const std::size_t planes = m_separate ? m_channels : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const auto sample = static_cast<std::uint16_t>(plane);
        for (std::uint32_t ty = 0; ty < m_height; ty += tileLength) {
            if (m_parts > 1 && (ty / tileLength) % m_parts != m_part) continue;
            for (std::uint32_t tx = 0; tx < m_width; tx += tileWidth) {
                m_at = (std::uint64_t{plane} * m_height + ty) * m_width + tx;
                if (m_compression == COMPRESSION_JPEG)
                    checkJpegFrame(TIFFComputeTile(m_tif, tx, ty, 0, sample), kTile, tileWidth,
                                   tileLength);
                if (TIFFReadTile(m_tif, tile.get(), tx, ty, 0, sample) < 0)
                    failReading(TIFFComputeTile(m_tif, tx, ty, 0, sample), kTile);
                checkDecoded(TIFFComputeTile(m_tif, tx, ty, 0, sample), kTile);
                const std::size_t rows = std::min(tileLength, m_height - ty);
                const std::size_t cols = std::min(tileWidth, m_width - tx);
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::uint8_t* in = tile.get() + r * static_cast<std::size_t>(rowSize);
                    if (!pixels) {
                        noteRange(in, cols);
                        continue;
                    }
                    std::uint8_t* out = pixels + (ty + r) * rowBytes;
                    if (m_bilevel)
                        copyBits(in, cols, out, tx);
                    else
                        storePixels(in, cols, out + tx * held, plane);
                }
            }
        }
    }
}

void Decoder::storeBlocks(const std::uint8_t* in, std::size_t bytes, std::uint32_t x0,
                          std::uint32_t y0, std::uint32_t w, std::uint32_t rows,
                          std::uint8_t* pixels, const std::string& where) const {
    const std::size_t bx = m_subsampleX, by = m_subsampleY;
    const std::size_t unit = bx * by + 2;
    const std::size_t across = (w + bx - 1) / bx;
    if ((rows + by - 1) / by * across * unit > bytes)
        fail("damaged TIFF file: the data of " + where + " ends early");
    for (std::size_t r = 0; r < rows; r += by, in += across * unit) {
        for (std::size_t u = 0; u < across; ++u) {
            const std::uint8_t* block = in + u * unit;
            const unsigned cb = block[bx * by], cr = block[bx * by + 1];
            for (std::size_t j = 0; j < by; ++j) {
                const std::size_t y = y0 + r + j;
                if (r + j >= rows || y >= m_height) break;
                for (std::size_t i = 0; i < bx; ++i) {
                    const std::size_t x = x0 + u * bx + i;
                    if (u * bx + i >= w || x >= m_width) break;
                    putRgb(pixels + (y * m_width + x) * 3, ycbcrColour(block[j * bx + i], cb, cr));
                }
            }
        }
    }
}

// Subsampled YCbCr is decoded a strip or a tile at a time: its rows come in blocks.
void Decoder::readSubsampled(std::uint8_t* pixels) {
    const bool tiled = TIFFIsTiled(m_tif) != 0;
    std::uint32_t tileWidth = m_width, rows = 0;
    if (tiled) {
        TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rows);
        rows = std::min(rows, m_height);
    }
    const tmsize_t size = tiled ? TIFFTileSize(m_tif) : TIFFStripSize(m_tif);
    if (tileWidth == 0 || rows == 0 || size <= 0)
        fail("damaged TIFF file: its strips or tiles have no size");
    refuseUnbacked(static_cast<std::uint64_t>(size), tiled ? "tile" : "strip", tileWidth, rows);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    for (std::uint32_t y = 0; y < m_height; y += rows) {
        for (std::uint32_t x = 0; x < m_width; x += tileWidth) {
            const std::uint32_t strile =
                tiled ? TIFFComputeTile(m_tif, x, y, 0, 0) : TIFFComputeStrip(m_tif, y, 0);
            const std::string where = tiled ? tileName(strile) : rowName(y);
            const tmsize_t got = tiled ? TIFFReadEncodedTile(m_tif, strile, data.get(), size)
                                       : TIFFReadEncodedStrip(m_tif, strile, data.get(), size);
            if (got < 0) failReading(strile, tiled ? kTile : y);
            checkDecoded(strile, tiled ? kTile : y);
            storeBlocks(data.get(), static_cast<std::size_t>(got), x, y, tileWidth,
                        tiled ? rows : std::min(rows, m_height - y), pixels, where);
        }
    }
}

// The bytes of pixel data the file stores: the parts of the strips or tiles that lie
// inside the file, no more than the file holds.
std::uint64_t Decoder::storedBytes() const {
    const std::uint64_t fileSize = m_client.size;
    const bool tiled = TIFFIsTiled(m_tif) != 0;
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < n && sum < fileSize; ++i) {
        int missing = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, i, &missing);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(m_tif, i, &missing);
        if (missing == 0 && offset < fileSize) sum += std::min(count, fileSize - offset);
    }
    return std::min(sum, fileSize);
}

void Decoder::refuseUnbacked(std::uint64_t bytes, std::uint64_t decoded, const char* what,
                             std::uint32_t w, std::uint32_t h) const {
    const std::uint64_t expansion = codecExpansion(m_compression);
    if (bytes <= kFreeBytes || expansion == 0) return;
    const std::uint64_t stored = storedBytes();
    if (decoded / expansion <= stored) return;
    fail(concat(what, " too large: ", w, " × ", h, " from ", stored, " bytes of data"));
}

// Bilevel strips of up to this many bytes decoded are read as their rows are asked for.
constexpr std::size_t kLazyStripBytes = std::size_t{8} << 20;

Picture Decoder::decodeBilevelStrips(Colour zero, Colour one) {
    if (TIFFIsTiled(m_tif) || m_client.size == 0) return {};
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, m_height);
    const tmsize_t lineSize = TIFFScanlineSize(m_tif);
    const std::size_t rowBytes = (std::size_t{m_width} + 7) / 8;
    const std::size_t stripBytes = std::size_t{rowsPerStrip} * rowBytes;
    if (lineSize <= 0 || static_cast<std::size_t>(lineSize) != rowBytes ||
        stripBytes > kLazyStripBytes || rowsPerStrip == m_height ||
        TIFFNumberOfStrips(m_tif) != (m_height - 1) / rowsPerStrip + 1)
        return {};
    // Every strip is decoded once now, so that a damaged one is refused before the
    // picture is used.
    auto strip = std::make_unique_for_overwrite<std::uint8_t[]>(stripBytes);
    const bool stored = m_compression == COMPRESSION_NONE;
    for (std::uint32_t s = 0, y = 0; y < m_height; ++s, y += rowsPerStrip) {
        if (m_compression == COMPRESSION_JPEG)
            checkJpegFrame(s, y, m_width, std::min(rowsPerStrip, m_height - y));
        m_messages.clear();
        if (TIFFReadEncodedStrip(m_tif, s, strip.get(), static_cast<tmsize_t>(stripBytes)) < 0)
            failReading(s, y, stored ? rowBytes : 0);
        checkDecoded(s, y);
    }
    const int own = platform::duplicate(m_client.fd);
    if (own < 0) fail("cannot read: " + systemReason(errno));
    m_open->ownFd = own;
    m_client.fd = own;
    return Picture(std::make_shared<BilevelStrips>(m_open, m_name, static_cast<int>(m_width),
                                                   static_cast<int>(m_height), rowsPerStrip,
                                                   stripBytes, zero, one));
}

Picture Decoder::decodeBilevel() {
    const std::size_t rowBytes = (std::size_t{m_width} + 7) / 8;
    const std::uint64_t bytes = std::uint64_t{rowBytes} * m_height;
    refuseUnbacked(bytes, "picture", m_width, m_height);
    const bool palette = m_kind == Kind::Palette;
    const Colour zero = palette ? m_palette[0] : m_table[0] * 0x010101;
    const Colour one = palette ? m_palette[1] : m_table[1] * 0x010101;
    if (Picture strips = decodeBilevelStrips(zero, one); !strips.isNull()) return strips;
    std::unique_ptr<std::uint8_t[]> bits;
    try {
        bits = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        fail(concat("not enough memory for a ", m_width, " × ", m_height, " picture"));
    }
    m_messages.clear();  // what it said before the pixels were decoded
    if (TIFFIsTiled(m_tif))
        readTiles(bits.get());
    else
        readStrips(bits.get());
    return Picture(std::make_shared<BilevelSource>(std::move(bits), static_cast<int>(m_width),
                                                   static_cast<int>(m_height), zero, one));
}

void Decoder::takeElevation(Elevation elevation, unsigned bits, const char* what) {
    if (!m_options.deep)
        fail(concat(bits, "-bit ", what, " samples: an elevation model, read with --depth=16"),
             ErrorKind::unsupported);
    m_elevation = elevation;
}

double Decoder::elevationAt(const std::uint8_t* row, std::size_t i) const {
    switch (m_elevation) {
        case Elevation::Int16: {
            std::int16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return v;
        }
        case Elevation::Int32: {
            std::int32_t v;
            std::memcpy(&v, row + 4 * i, 4);
            return v;
        }
        case Elevation::Float32: {
            float v;
            std::memcpy(&v, row + 4 * i, 4);
            return v;
        }
        case Elevation::Float64: {
            double v;
            std::memcpy(&v, row + 8 * i, 8);
            return v;
        }
        case Elevation::None:
            break;
    }
    return 0;
}

// Nodata is compared in the sample's own type: a 32-bit float written as the double
// nearest to it still matches.
bool Decoder::isValid(double v) const {
    if (!std::isfinite(v)) return false;
    if (!m_nodata) return true;
    const double nodata = *m_nodata;
    if (v == nodata) return false;
    return !(m_elevation == Elevation::Float32 && std::isfinite(nodata) &&
             std::fabs(nodata) <= std::numeric_limits<float>::max() &&
             static_cast<float>(v) == static_cast<float>(nodata));
}

void Decoder::noteRange(const std::uint8_t* row, std::size_t n) {
    if (m_elevation == Elevation::None) return;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = elevationAt(row, i);
        if (!isValid(v)) continue;
        if (!m_anyValid) {
            m_least = m_greatest = v;
            m_anyValid = true;
        } else {
            m_least = std::min(m_least, v);
            m_greatest = std::max(m_greatest, v);
        }
    }
}

void Decoder::deepElevations(const std::uint8_t* row, int x0, int n, std::uint16_t* out) const {
    const bool integers = m_elevation == Elevation::Int16 || m_elevation == Elevation::Int32;
    const auto least = static_cast<std::int64_t>(m_least);
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_greatest) - least);
    // A range too wide for a double (from -max to max) is taken in halves.
    const bool halves = !std::isfinite(m_greatest - m_least);
    const double range = halves ? m_greatest / 2 - m_least / 2 : m_greatest - m_least;
    for (int k = 0; k < n; ++k) {
        const double v = elevationAt(row, static_cast<std::size_t>(x0 + k));
        if (!isValid(v) || m_greatest == m_least) {
            out[k] = 0;
        } else if (integers) {
            const auto above = static_cast<std::uint64_t>(static_cast<std::int64_t>(v) - least);
            out[k] = static_cast<std::uint16_t>((2 * above * 65535 + span) / (2 * span));
        } else {
            const double above = halves ? v / 2 - m_least / 2 : v - m_least;
            const double scaled = std::floor(above / range * 65535.0 + 0.5);
            out[k] = static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
        }
    }
}

SampleScale Decoder::elevationScale() const {
    const auto text = [this](double v) {
        char buffer[64];
        std::to_chars_result r{};
        if (m_elevation == Elevation::Float32)
            r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v));
        else if (m_elevation == Elevation::Float64)
            r = std::to_chars(buffer, buffer + sizeof buffer, v);
        else
            r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(v));
        return std::string(buffer, r.ptr);
    };
    return {text(m_least), text(m_greatest)};
}

void Decoder::deepChannel(const std::uint8_t* row, int x0, int n, std::uint16_t* out) const {
    const unsigned max = (1u << m_bits) - 1;
    const std::size_t step = m_separate ? 1 : m_samples;
    for (int k = 0; k < n; ++k) {
        unsigned v = sampleOf(row, static_cast<std::size_t>(x0 + k) * step, m_bits);
        if (m_invert) v = max - v;
        out[k] = static_cast<std::uint16_t>((2ull * v * 65535u + max) / (2ull * max));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// 8-bit RGB pixels of three samples as colours (or only their red), four at a time.
__attribute__((target("ssse3"))) void unpackRgbSsse3(const std::uint8_t* in, int n, Colour* out,
                                                     bool redOnly) {
    const __m128i order =
        redOnly ? _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1)
                : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int i = 0;
    // Each step loads 16 bytes for 4 pixels (12 bytes), so it runs only while 6 pixels
    // remain: no load passes the row's last byte.
    for (; i + 6 <= n; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(bytes, order));
    }
    for (const std::uint8_t* p = in + 3 * i; i < n; ++i, p += 3)
        out[i] = redOnly ? p[0] : makeColour(p[0], p[1], p[2]);
}
#endif

// Pictures read as their rows are asked for, a band of rows at a time: the rows of one
// strip, or of one row of tiles (of every plane), decoded again as they are needed. Rows
// are read bottom first, so each band is decoded once a run. Every band was decoded
// once before, or its data were found whole inside the file, so a band fails only
// where the file changed.
class BandSource final : public PixelSource {
public:
    explicit BandSource(std::shared_ptr<Decoder> decoder)
        : m_decoder(std::move(decoder)), m_d(*m_decoder) {
        TIFF* tif = m_d.m_tif;
        m_tiled = TIFFIsTiled(tif) != 0;
        m_lineBytes = static_cast<std::size_t>(TIFFScanlineSize(tif));
        m_planes = m_d.m_separate ? m_d.m_channels : 1;
        if (m_tiled) {
            std::uint32_t tileWidth = 0, tileLength = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
            m_tileWidth = tileWidth;
            m_bandRows = tileLength;
            m_tileBytes = static_cast<std::size_t>(TIFFTileSize(tif));
            m_tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif));
            m_tile = std::make_unique_for_overwrite<std::uint8_t[]>(m_tileBytes);
            m_bandBytes = m_lineBytes * m_bandRows;
        } else {
            std::uint32_t rowsPerStrip = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            m_bandRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, m_d.m_height);
            m_bandBytes =
                std::max(static_cast<std::size_t>(TIFFStripSize(tif)), m_lineBytes * m_bandRows);
        }
        m_band = std::make_unique_for_overwrite<std::uint8_t[]>(m_bandBytes * m_planes);
        // 8-bit grey (black is zero) and RGB in one plane are their own held pixels.
        m_direct = m_d.m_bits == 8 && m_planes == 1 && !m_d.m_invert &&
                   m_d.m_elevation == Elevation::None &&
                   (m_d.m_kind == Kind::Grey || m_d.m_kind == Kind::Rgb);
        m_redOnly = !m_d.m_options.colours;
        m_held =
            std::make_unique_for_overwrite<std::uint8_t[]>(m_d.m_width * heldBytes(m_d.m_kind));
        if (m_d.m_compression != COMPRESSION_NONE &&
            std::uint64_t{m_d.m_width} * m_d.m_height >= (std::uint64_t{1} << 20) &&
            m_d.m_height > m_bandRows && std::thread::hardware_concurrency() > 1)
            startAhead();
    }
    ~BandSource() override { stopAhead(); }
    BandSource(const BandSource&) = delete;
    BandSource& operator=(const BandSource&) = delete;
    int width() const override { return static_cast<int>(m_d.m_width); }
    int height() const override { return static_cast<int>(m_d.m_height); }

    void readRow(int y, int x0, int n, Colour* out) const override {
        if (m_d.m_elevation != Elevation::None) {
            std::uint16_t deep[256];
            for (int done = 0; done < n;) {
                const int count = std::min(n - done, 256);
                readDeepRow(y, x0 + done, count, deep);
                for (int k = 0; k < count; ++k) out[done + k] = round16to8(deep[k]) * 0x010101;
                done += count;
            }
            return;
        }
        if (m_direct) return readDirect(planeRow(static_cast<std::uint32_t>(y), 0), x0, n, out);
        const std::uint8_t* held = heldRow(static_cast<std::uint32_t>(y));
        switch (m_d.m_kind) {
            case Kind::Grey:
                for (int k = 0; k < n; ++k) out[k] = held[x0 + k] * 0x010101;
                break;
            case Kind::Palette:
                for (int k = 0; k < n; ++k) out[k] = m_d.m_palette[held[x0 + k]];
                break;
            default:
                for (int k = 0; k < n; ++k) {
                    const std::uint8_t* p = held + 3 * static_cast<std::size_t>(x0 + k);
                    out[k] = makeColour(p[0], p[1], p[2]);
                }
                break;
        }
    }

    void readDeepRow(int y, int x0, int n, std::uint16_t* out) const override {
        const auto row = static_cast<std::uint32_t>(y);
        if (m_d.m_elevation != Elevation::None)
            m_d.deepElevations(planeRow(row, 0), x0, n, out);
        else if (m_d.m_kind == Kind::Grey || m_d.m_kind == Kind::Rgb)
            m_d.deepChannel(planeRow(row, 0), x0, n, out);
        else
            PixelSource::readDeepRow(y, x0, n, out);  // palette entries, CMYK, YCbCr: 8 bits
    }

    SampleScale deepScale() const override {
        return m_d.m_elevation != Elevation::None ? m_d.elevationScale() : SampleScale{};
    }

    // The file is to be replaced: it is read whole into memory now (its bytes, as
    // stored), and the rows are decoded from there.
    void detachFrom(const std::string& name) const override {
        Client& client = m_d.m_client;
        if (client.inMemory || !isFileNamed(client.fd, name)) return;
        stopAhead();
        std::vector<std::uint8_t> bytes;
        try {
            bytes.resize(static_cast<std::size_t>(client.size));
        } catch (const std::bad_alloc&) {
            m_d.fail(
                concat("not enough memory for a ", m_d.m_width, " × ", m_d.m_height, " picture"));
        }
        if (readAt(client.fd, 0, bytes.data(), bytes.size(), m_d.m_name) != bytes.size())
            m_d.fail("damaged TIFF file: it became shorter as it was read (the file changed)");
        client.bytes = std::move(bytes);
        client.inMemory = true;
    }

private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Decoded row y of plane `plane` (all samples when planes are contiguous).
    const std::uint8_t* planeRow(std::uint32_t y, std::size_t plane) const {
        const std::uint32_t top = y - y % m_bandRows;
        if (top != m_bandTop) decodeBand(top);
        return m_band.get() + plane * m_bandBytes + (y - top) * m_lineBytes;
    }

    // Colours straight from a decoded row of 8-bit grey or RGB; only the red of each
    // pixel when nothing shows the picture.
    void readDirect(const std::uint8_t* row, int x0, int n, Colour* out) const {
        const std::size_t step = m_d.m_samples;
        const std::uint8_t* in = row + static_cast<std::size_t>(x0) * step;
#if defined(__x86_64__) || defined(__i386__)
        static const bool ssse3 = __builtin_cpu_supports("ssse3");
        if (ssse3 && step == 3 && n >= 6) return unpackRgbSsse3(in, n, out, m_redOnly);
#endif
        if (m_redOnly) {
            for (int k = 0; k < n; ++k, in += step) out[k] = *in;
        } else if (m_d.m_kind == Kind::Grey) {
            for (int k = 0; k < n; ++k, in += step) out[k] = *in * 0x010101;
        } else {
            for (int k = 0; k < n; ++k, in += step) out[k] = makeColour(in[0], in[1], in[2]);
        }
    }

    const std::uint8_t* heldRow(std::uint32_t y) const {
        if (y == m_heldRow) return m_held.get();
        m_heldRow = kNone;
        for (std::size_t p = 0; p < m_planes; ++p)
            m_d.storePixels(planeRow(y, p), m_d.m_width, m_held.get(), p);
        m_heldRow = y;
        return m_held.get();
    }

    [[noreturn]] void changed(std::uint32_t top) const {
        m_d.fail(concat("damaged TIFF file: the data of row ", top + 1, " of ", m_d.m_height,
                        " cannot be decoded (the file changed)"));
    }

    // Decodes the band of rows from `top` through the handle of `d` into `band` (one
    // plane's band after another); false when the data cannot be decoded.
    bool decodeInto(Decoder& d, std::uint32_t top, std::uint8_t* band, std::uint8_t* tile) const {
        TIFF* tif = d.m_tif;
        for (std::size_t p = 0; p < m_planes; ++p, band += m_bandBytes) {
            const auto sample = static_cast<std::uint16_t>(p);
            d.m_messages.clear();
            const std::size_t rows = std::min(m_bandRows, m_d.m_height - top);
            if (!m_tiled) {
                // Row by row, as a picture read whole is: where damaged data run past
                // the end of a row (a PackBits run, say), libtiff cuts them at the row
                // when it decodes rows and not when it decodes a strip at once.
                for (std::size_t r = 0; r < rows; ++r)
                    if (TIFFReadScanline(tif, band + r * m_lineBytes,
                                         top + static_cast<std::uint32_t>(r), sample) < 0 ||
                        d.m_messages.damage())
                        return false;
                continue;
            }
            for (std::uint32_t tx = 0; tx < m_d.m_width; tx += m_tileWidth) {
                if (TIFFReadTile(tif, tile, tx, top, 0, sample) < 0 || d.m_messages.damage())
                    return false;
                // A tile's rows start on a byte: tile widths are multiples of 16.
                const std::size_t offset =
                    static_cast<std::size_t>(std::uint64_t{tx} * m_tileRowBytes / m_tileWidth);
                const std::size_t bytes = std::min(m_tileRowBytes, m_lineBytes - offset);
                for (std::size_t r = 0; r < rows; ++r)
                    std::memcpy(band + r * m_lineBytes + offset, tile + r * m_tileRowBytes, bytes);
            }
        }
        return true;
    }

    // Makes the band from `top` the one held: the one decoded ahead when it is that
    // band, else decoded now; then the next band is decoded ahead.
    void decodeBand(std::uint32_t top) const {
        m_bandTop = kNone;
        m_heldRow = kNone;
        if (!m_ahead) {
            if (!decodeInto(m_d, top, m_band.get(), m_tile.get())) changed(top);
            m_bandTop = top;
            return;
        }
        Ahead& a = *m_ahead;
        std::unique_lock lock(a.mutex);
        a.changed.wait(lock, [&a] { return !a.busy && a.wanted == kNone; });
        if (a.ready == top) {
            std::swap(m_band, a.band);
        } else {
            lock.unlock();
            if (!decodeInto(m_d, top, m_band.get(), m_tile.get())) changed(top);
            lock.lock();
        }
        a.ready = kNone;
        // The next band the way the rows go: up from the bottom, or down.
        const bool down = m_lastTop != kNone && top > m_lastTop;
        m_bandTop = m_lastTop = top;
        if (down ? top + m_bandRows < m_d.m_height : top >= m_bandRows) {
            a.wanted = down ? top + m_bandRows : top - m_bandRows;
            a.changed.notify_all();
        }
    }

    // A thread that decodes the next band (the one above, as rows are read bottom first,
    // or below) through a libtiff handle of its own while the rows of this one are read.
    struct Ahead {
        std::unique_ptr<Decoder> decoder;
        std::unique_ptr<std::uint8_t[]> band;
        std::unique_ptr<std::uint8_t[]> tile;
        std::mutex mutex;
        std::condition_variable changed;
        std::uint32_t wanted = kNone;  // the band to decode next
        std::uint32_t ready = kNone;   // the band in `band`
        bool busy = false;
        bool stop = false;
        std::thread thread;
    };

    void startAhead() {
        auto a = std::make_unique<Ahead>();
        try {
            a->decoder = m_d.another();
        } catch (const std::exception&) {
            return;  // rows are decoded as they are asked for, no more
        }
        a->band = std::make_unique_for_overwrite<std::uint8_t[]>(m_bandBytes * m_planes);
        if (m_tiled) a->tile = std::make_unique_for_overwrite<std::uint8_t[]>(m_tileBytes);
        Ahead* ahead = a.get();
        a->thread = std::thread([this, ahead] {
            std::unique_lock lock(ahead->mutex);
            for (;;) {
                ahead->changed.wait(lock,
                                    [ahead] { return ahead->stop || ahead->wanted != kNone; });
                if (ahead->stop) return;
                const std::uint32_t top = ahead->wanted;
                ahead->wanted = kNone;
                ahead->busy = true;
                lock.unlock();
                // A band that fails here is decoded again when it is asked for, which
                // says why.
                const bool done =
                    decodeInto(*ahead->decoder, top, ahead->band.get(), ahead->tile.get());
                lock.lock();
                ahead->busy = false;
                ahead->ready = done ? top : kNone;
                ahead->changed.notify_all();
            }
        });
        m_ahead = std::move(a);
    }

    void stopAhead() const {
        if (!m_ahead) return;
        {
            const std::lock_guard lock(m_ahead->mutex);
            m_ahead->stop = true;
        }
        m_ahead->changed.notify_all();
        m_ahead->thread.join();
        m_ahead.reset();
    }

    std::shared_ptr<Decoder> m_decoder;
    Decoder& m_d;
    bool m_tiled = false;
    bool m_direct = false;
    bool m_redOnly = false;
    std::size_t m_planes = 1;
    std::size_t m_lineBytes = 0;  // a decoded row of one plane
    std::uint32_t m_bandRows = 1;
    std::size_t m_bandBytes = 0;  // one plane's band
    std::uint32_t m_tileWidth = 0;
    std::size_t m_tileBytes = 0;
    std::size_t m_tileRowBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_tile;
    mutable std::unique_ptr<std::uint8_t[]> m_band;
    mutable std::uint32_t m_bandTop = kNone;
    mutable std::uint32_t m_lastTop = kNone;  // the band held before, while one is decoded
    std::unique_ptr<std::uint8_t[]> m_held;   // one row of held pixels
    mutable std::uint32_t m_heldRow = kNone;
    mutable std::unique_ptr<Ahead> m_ahead;  // for large compressed pictures
};

std::unique_ptr<Decoder> Decoder::another() const {
    auto d = std::make_unique<Decoder>(m_client.fd, m_name, m_options);
    d->open();
    TIFFGetField(d->m_tif, TIFFTAG_IMAGEWIDTH, &d->m_width);
    TIFFGetField(d->m_tif, TIFFTAG_IMAGELENGTH, &d->m_height);
    d->readLayout();
    d->m_messages.clear();
    return d;
}

void Decoder::checkAll() {
    const bool tiled = TIFFIsTiled(m_tif) != 0;
    std::uint32_t bandRows = 0;
    if (tiled)
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &bandRows);
    else
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, m_height);
    const std::uint32_t bands = (m_height - 1) / bandRows + 1;
    // Only what takes a while is worth threads: data to decode, not rows to copy.
    const bool worth = m_compression != COMPRESSION_NONE &&
                       std::uint64_t{m_width} * m_height >= (std::uint64_t{1} << 20);
    unsigned parts =
        worth ? std::min({std::max(std::thread::hardware_concurrency(), 1u), 8u, bands}) : 1;
    // Each handle holds the stored bytes of the strip or tile it decodes: together no
    // more than 64 MiB.
    std::uint64_t largest = 1;
    for (std::uint32_t i = 0, n = tiled ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
         i < n && parts > 1; ++i) {
        int missing = 0;
        largest = std::max(largest, TIFFGetStrileByteCountWithErr(m_tif, i, &missing));
    }
    parts = static_cast<unsigned>(
        std::clamp<std::uint64_t>((std::uint64_t{64} << 20) / largest, 1, parts));
    if (parts <= 1) {
        if (tiled)
            readTiles(nullptr);
        else
            readStrips(nullptr);
        return;
    }
    struct Outcome {
        std::exception_ptr error;
        std::uint64_t at = 0;
        bool anyValid = false;
        double least = 0;
        double greatest = 0;
    };
    std::vector<Outcome> outcomes(parts);
    {
        std::vector<std::jthread> threads;
        for (unsigned p = 0; p < parts; ++p)
            threads.emplace_back([this, p, parts, tiled, &outcomes] {
                Outcome& o = outcomes[p];
                std::unique_ptr<Decoder> part;
                try {
                    part = another();
                    part->m_part = p;
                    part->m_parts = parts;
                    if (tiled)
                        part->readTiles(nullptr);
                    else
                        part->readStrips(nullptr);
                } catch (...) {
                    o.error = std::current_exception();
                    o.at = part ? part->m_at : 0;
                }
                if (!part) return;
                o.anyValid = part->m_anyValid;
                o.least = part->m_least;
                o.greatest = part->m_greatest;
            });
    }
    // The failure met first in the file's order is the one reading it in order meets.
    const Outcome* failed = nullptr;
    for (const Outcome& o : outcomes)
        if (o.error && (!failed || o.at < failed->at)) failed = &o;
    if (failed) std::rethrow_exception(failed->error);
    for (const Outcome& o : outcomes) {
        if (!o.anyValid) continue;
        m_least = m_anyValid ? std::min(m_least, o.least) : o.least;
        m_greatest = m_anyValid ? std::max(m_greatest, o.greatest) : o.greatest;
        m_anyValid = true;
    }
}

bool Decoder::streamable() const {
    // Old-style JPEG data are decoded from the start; subsampled YCbCr comes in blocks;
    // rows of no size are refused as the whole picture is read.
    return m_compression != COMPRESSION_OJPEG && m_subsampleX == 1 && m_subsampleY == 1 &&
           TIFFScanlineSize(m_tif) > 0;
}

bool Decoder::stripsInsideFile() const {
    if (TIFFIsTiled(m_tif) || m_compression != COMPRESSION_NONE) return false;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, m_height);
    const auto lineSize = static_cast<std::uint64_t>(TIFFScanlineSize(m_tif));
    const std::uint32_t n = TIFFNumberOfStrips(m_tif);
    const std::uint32_t planes = m_separate ? static_cast<std::uint32_t>(m_samples) : 1;
    const std::uint32_t perPlane = (m_height - 1) / rowsPerStrip + 1;
    if (n != perPlane * planes) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        int missing = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, i, &missing);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(m_tif, i, &missing);
        const std::uint32_t first = (i % perPlane) * rowsPerStrip;
        const std::uint64_t rows = std::min(rowsPerStrip, m_height - first);
        if (missing != 0 || offset == 0 || count < rows * lineSize || offset > m_client.size ||
            count > m_client.size - offset)
            return false;
    }
    return true;
}

Picture Decoder::decodeStreamed() {
    // Every strip and tile is checked (and an elevation model's range found) now, before
    // the picture is used; rows stored as they are need only lie inside the file.
    m_messages.clear();
    if (m_elevation != Elevation::None || !stripsInsideFile()) checkAll();
    // The band of rows held (which the checks above bound by the data already).
    const auto lineSize = static_cast<std::uint64_t>(TIFFScanlineSize(m_tif));
    std::uint32_t bandRows = 0;
    if (TIFFIsTiled(m_tif))
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &bandRows);
    else
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, m_height);
    refuseUnbacked(lineSize * bandRows, "band of rows", m_width, bandRows);
    if (m_elevation != Elevation::None && !m_anyValid)
        fail("an elevation model with no valid samples: every one is nodata or not a number");
    const int own = platform::duplicate(m_client.fd);
    if (own < 0) fail("cannot read: " + systemReason(errno));
    m_open->ownFd = own;
    m_client.fd = own;
    return Picture(std::make_shared<BandSource>(shared_from_this()));
}

Picture Decoder::decode() {
    open();
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &m_width) ||
        !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &m_height))
        fail("damaged TIFF file: its directory gives no picture size");
    if (m_width == 0 || m_height == 0)
        fail(concat("damaged TIFF file: a picture of ", m_width, " × ", m_height, " pixels"));
    checkSides(m_name, m_width, m_height);
    checkDirectory();
    readLayout();
    if (m_bilevel) return decodeBilevel();

    // The picture's stored samples, which its data decode to.
    const std::uint64_t pixels = std::uint64_t{m_width} * m_height;
    const std::uint64_t blockPixels = std::uint64_t{m_subsampleX} * m_subsampleY;
    const std::uint64_t decoded = blockPixels > 1 ? pixels * (blockPixels + 2) / blockPixels
                                                  : pixels * m_samples * m_bits / 8;
    const std::size_t held = heldBytes(m_kind);
    refuseUnbacked(pixels * held, decoded, "picture", m_width, m_height);
    // A run that shows no picture, or reads it at full depth, reads its rows as they
    // are asked for; an elevation model is read so in any case.
    if (((m_options.deep || !m_options.colours) && streamable()) || m_elevation != Elevation::None)
        return decodeStreamed();
    StoredPixels stored(m_name, static_cast<int>(m_width), static_cast<int>(m_height),
                        m_kind == Kind::Palette ? StoredPixels::Indexed
                        : held == 3             ? StoredPixels::Rgb
                                                : StoredPixels::Grey);
    m_messages.clear();  // what it said before the pixels were decoded
    if (m_subsampleX != 1 || m_subsampleY != 1)
        readSubsampled(stored.row(0));
    else if (TIFFIsTiled(m_tif))
        readTiles(stored.row(0));
    else
        readStrips(stored.row(0));
    return std::move(stored).toPicture(m_palette);
}

}  // namespace

bool looksLikeTiff(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    if (head[0] == 'I' && head[1] == 'I') return (head[2] == 42 || head[2] == 43) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return false;
}

Picture readTiff(int fd, const std::string& name, const LoadOptions& options) {
    tiff_library::load(name);
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
    return std::make_shared<Decoder>(fd, name, options)->decode();
}

}  // namespace morvane
