#include "core/pictures/readers/png_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/png_library.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// libpng reads image data in blocks of this size (PNG_IDAT_READ_SIZE) unless told
// otherwise.
constexpr std::uint64_t kImageDataBlock = 8192;

// Adam7: the first column and row of each pass, and the steps between them.
constexpr std::uint32_t kPassStartCol[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassColStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kPassStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr std::uint32_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};

// How many of `size` pixels a pass takes, starting at `start`, every `step`.
constexpr std::uint32_t passCount(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// The image data a PNG file of `size` bytes holds: the lengths of its first run of IDAT
// chunks, as far as they lie inside the file. `readAt(offset, out, n)` copies up to n
// bytes from `offset` and says how many it copied. The walk stops where the chunks stop
// making sense; libpng then says what is wrong.
template <class ReadAt>
std::uint64_t imageDataBytes(std::uint64_t size, ReadAt readAt) {
    std::uint64_t total = 0;
    bool inImageData = false;
    for (std::uint64_t at = 8; at + 8 <= size;) {
        std::uint8_t head[8];
        if (readAt(at, head, 8) != 8) break;
        const std::uint64_t length =
            std::uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const bool idat = std::memcmp(head + 4, "IDAT", 4) == 0;
        if (inImageData && !idat) break;
        if (idat) total += std::min(length, size - at - 8);
        inImageData = idat;
        if (length > PNG_UINT_31_MAX || std::memcmp(head + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return total;
}

// Reads a file for imageDataBytes a block at a time, as chunk headers often lie close
// together.
class BlockReader {
public:
    explicit BlockReader(int fd)
        : m_fd(fd), m_block(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes)) {}
    std::size_t operator()(std::uint64_t at, std::uint8_t* out, std::size_t n) {
        if (at < m_start || at + n > m_start + m_held) {
            int error = 0;
            m_start = at;
            m_held = readAtMost(m_fd, at, m_block.get(), kBlockBytes, &error);
        }
        const std::size_t copied = std::min<std::uint64_t>(n, m_start + m_held - at);
        std::memcpy(out, m_block.get() + (at - m_start), copied);
        return copied;
    }

private:
    static constexpr std::size_t kBlockBytes = ByteStream::kBlockBytes;
    int m_fd;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::uint64_t m_start = 0;
    std::size_t m_held = 0;
};

enum class Stage { Header, Rows, End };

// The layout of the picture, from the header.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
    unsigned channels = 0;         // samples a pixel in the file
    std::size_t fileRowBytes = 0;  // a whole row at the file's depth
    Palette palette{};             // entries past the file's palette stay black
};

// What libpng's callbacks reach, and what they leave for the error message. libpng
// reports errors with longjmp, which skips destructors: everything here is trivially
// destructible, and the stream belongs to the caller.
struct Input {
    ByteStream* data = nullptr;  // the file (keeping its errors) or the bytes in memory
    std::uint64_t size = 0;      // of the data, as known before reading it

    bool ended = false;  // the data ended before libpng had what it asked for
    int readError = 0;   // errno of a read that failed
    char message[256] = {};
    char warning[256] = {};  // the last warning, which says what is wrong in the IHDR

    Stage stage = Stage::Header;
    std::uint32_t row = 0;  // of the picture, from the top, from 0

    Layout layout;

    // Copies the next `length` bytes to `out`; false at the end of the data (having
    // copied what there was) or when a read fails.
    bool take(std::uint8_t* out, std::size_t length) {
        if (data->read(out, length)) return true;
        readError = data->error();
        ended = readError == 0;
        return false;
    }
};

Input* inputOf(png_structp png) { return static_cast<Input*>(png_get_io_ptr(png)); }

void readData(png_structp png, png_bytep data, std::size_t length) {
    Input* in = inputOf(png);
    if (!in->take(data, length)) png_error(png, "the data ends");
    // Near the end of the data no block of image data is asked for past it: every row
    // the data holds is decoded before the end is met, and a cut file is refused in the
    // row it ends in.
    const std::uint64_t offset = in->data->offset();
    const std::uint64_t left = in->size > offset ? in->size - offset : 0;
    if (left < kImageDataBlock)
        png_set_compression_buffer_size(png, std::max<std::uint64_t>(left, 1));
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* in = static_cast<Input*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
    std::abort();  // not reached: reached through a pointer, png_longjmp loses its noreturn
}

// Warnings concern chunks that do not change a sample (benign errors of the header
// and of the chunks after the image data are warnings too); the last is kept, as
// libpng says what is wrong with the IHDR chunk in warnings before its error.
void onWarning(png_structp png, png_const_charp message) {
    auto* in = static_cast<Input*>(png_get_error_ptr(png));
    std::snprintf(in->warning, sizeof in->warning, "%s", message);
}

// The read struct and its info, destroyed with the object.
class PngHandle {
public:
    PngHandle(Input* in, const std::string& name) {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, in, onError, onWarning);
        if (m_png) m_info = png_create_info_struct(m_png);
        if (!m_info) {
            png_destroy_read_struct(&m_png, nullptr, nullptr);
            throw fileError(name, "not enough memory for the PNG decoder");
        }
    }
    ~PngHandle() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngHandle(const PngHandle&) = delete;
    PngHandle& operator=(const PngHandle&) = delete;
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// The functions that call libpng set its longjmp target and return false when it
// jumps there; they hold nothing with a destructor.

bool readHeader(png_structp png, png_infop info, Input* in) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, in, readData);
    png_set_sig_bytes(png, 8);
    // Sides are checked by us, with the run's own message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // No ancillary chunk changes a sample: all but tRNS are skipped unread (their
    // CRC still checked).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    Layout& l = in->layout;
    int interlace = 0;
    png_get_IHDR(png, info, &l.width, &l.height, &l.bitDepth, &l.colourType, &interlace, nullptr,
                 nullptr);
    l.interlaced = interlace != PNG_INTERLACE_NONE;
    l.channels = png_get_channels(png, info);
    l.fileRowBytes = png_get_rowbytes(png, info);
    if (l.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
        for (int i = 0; i < count && i < 256; ++i)
            l.palette[static_cast<std::size_t>(i)] =
                makeColour(entries[i].red, entries[i].green, entries[i].blue);
    }
    return true;
}

// The bytes the image data inflates to: every row of every pass, with its filter byte.
std::uint64_t inflatedBytes(const Layout& l) {
    if (!l.interlaced) return std::uint64_t{l.height} * (1 + l.fileRowBytes);
    const std::uint64_t bits = std::uint64_t{l.channels} * static_cast<unsigned>(l.bitDepth);
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint64_t cols = passCount(l.width, kPassStartCol[pass], kPassColStep[pass]);
        const std::uint64_t rows = passCount(l.height, kPassStartRow[pass], kPassRowStep[pass]);
        if (cols > 0) total += rows * (1 + (cols * bits + 7) / 8);
    }
    return total;
}

bool isColour(int colourType) {
    return (colourType & PNG_COLOR_MASK_COLOR) != 0 && colourType != PNG_COLOR_TYPE_PALETTE;
}

unsigned be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

// Where decoded rows go: 8-bit pixels (`bytes`) or 16-bit samples (`deep`), `channels`
// a pixel (3: red, green, blue; 1: the grey level, the index or the red alone), rows
// `stride` elements apart. `direct`: the file's rows are the stored rows themselves.
struct Target {
    std::uint8_t* bytes = nullptr;
    std::uint16_t* deep = nullptr;
    std::size_t stride = 0;
    std::size_t channels = 1;
    bool direct = false;
};

// Places the n pixels of `src` (a row or a pass's reduced row at the file's depth) at
// columns x0, x0 + step, ... of row y of `to`.
void placeRow(const Layout& l, const std::uint8_t* src, std::uint32_t n, const Target& to,
              std::size_t y, std::uint32_t x0, std::uint32_t step) {
    const std::size_t c = l.channels;
    const std::size_t oc = to.channels;
    if (to.deep) {
        std::uint16_t* dst = to.deep + to.stride * y;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = src + 2 * i * c;
            const std::size_t x = x0 + std::size_t{i} * step;
            for (std::size_t k = 0; k < oc; ++k)
                dst[oc * x + k] = static_cast<std::uint16_t>(be16(p + 2 * k));
        }
        return;
    }
    std::uint8_t* dst = to.bytes + to.stride * y;
    if (l.bitDepth < 8) {
        const unsigned depth = static_cast<unsigned>(l.bitDepth);
        const unsigned max = (1u << depth) - 1;
        const bool indexed = l.colourType == PNG_COLOR_TYPE_PALETTE;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t bit = std::size_t{i} * depth;
            const unsigned v = (src[bit >> 3] >> (8 - depth - (bit & 7))) & max;
            dst[x0 + std::size_t{i} * step] =
                static_cast<std::uint8_t>(indexed ? v : static_cast<unsigned>(scaleToByte(v, max)));
        }
    } else if (l.bitDepth == 8) {
        if (oc == 3) {
            for (std::uint32_t i = 0; i < n; ++i)
                std::memcpy(dst + 3 * (x0 + std::size_t{i} * step), src + i * c, 3);
        } else if (step == 1 && c == 3) {
            // The red of each pixel, the common case of a run without a window.
            for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[3 * i];
        } else {
            for (std::uint32_t i = 0; i < n; ++i) dst[x0 + std::size_t{i} * step] = src[i * c];
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = src + 2 * i * c;
            const std::size_t x = x0 + std::size_t{i} * step;
            for (std::size_t k = 0; k < oc; ++k)
                dst[oc * x + k] = static_cast<std::uint8_t>(round16to8(be16(p + 2 * k)));
        }
    }
}

// Reads every row (of every pass) into `to`; `row` holds a whole row at the file's depth.
bool readRows(png_structp png, Input* in, std::uint8_t* row, const Target& to) {
    if (setjmp(png_jmpbuf(png))) return false;
    // From here until the image data is complete, what libpng treats as benign (a
    // damaged end of the zlib stream, data past the picture) is an error.
    png_set_benign_errors(png, 0);
    in->stage = Stage::Rows;
    const Layout& l = in->layout;
    const int passes = l.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uint32_t x0 = l.interlaced ? kPassStartCol[pass] : 0;
        const std::uint32_t dx = l.interlaced ? kPassColStep[pass] : 1;
        const std::uint32_t y0 = l.interlaced ? kPassStartRow[pass] : 0;
        const std::uint32_t dy = l.interlaced ? kPassRowStep[pass] : 1;
        const std::uint32_t cols = passCount(l.width, x0, dx);
        const std::uint32_t rows = passCount(l.height, y0, dy);
        // libpng skips empty passes too.
        if (cols == 0 || rows == 0) continue;
        for (std::uint32_t r = 0; r < rows; ++r) {
            in->row = y0 + r * dy;
            const std::size_t y = y0 + std::size_t{r} * dy;
            if (to.direct) {
                png_read_row(png, to.bytes + to.stride * y, nullptr);
                continue;
            }
            png_read_row(png, row, nullptr);
            placeRow(l, row, cols, to, y, x0, dx);
        }
    }
    return true;
}

bool readEnd(png_structp png, Input* in) {
    if (setjmp(png_jmpbuf(png))) return false;
    in->stage = Stage::End;
    png_set_benign_errors(png, 1);
    png_read_end(png, nullptr);
    return true;
}

// The message of what made libpng stop.
[[noreturn]] void fail(const Input& in, const std::string& name) {
    if (in.readError != 0) throw fileError(name, "cannot read: " + systemReason(in.readError));
    if (!in.ended) {
        std::string reason = in.message;
        if (reason == "Invalid IHDR data" && in.warning[0] != '\0')
            reason += std::string(" (") + in.warning + ")";
        throw fileError(name, "damaged PNG file: " + reason);
    }
    switch (in.stage) {
        case Stage::Header:
            throw fileError(name, "truncated: the data ends before the picture data");
        case Stage::Rows:
            throw fileError(name, concat("truncated: the data ends inside row ", in.row + 1, " of ",
                                         in.layout.height));
        case Stage::End:
            break;
    }
    throw fileError(name,
                    "truncated: the data ends after the picture data, before the end of the file");
}

// Decodes the PNG file of `size` bytes that `data` holds, `imageData` bytes of them in
// its IDAT chunks.
Picture decode(ByteStream& data, std::uint64_t size, std::uint64_t imageData,
               const std::string& name, const LoadOptions& options) {
    Input in;
    in.data = &data;
    in.size = size;
    std::uint8_t signature[8];
    const bool whole = in.take(signature, 8);
    if (in.readError != 0) throw fileError(name, "cannot read: " + systemReason(in.readError));
    const auto seen = static_cast<std::size_t>(data.offset());
    if (seen == 0 || std::memcmp(signature, kSignature, seen) != 0)
        throw fileError(name, "not a PNG file");
    if (!whole) throw fileError(name, "truncated: the data ends inside the signature");

    PngHandle handle(&in, name);
    if (!readHeader(handle.png(), handle.info(), &in)) fail(in, name);
    const Layout& l = in.layout;
    checkSides(name, l.width, l.height);
    const bool colour = isColour(l.colourType);
    const bool indexed = l.colourType == PNG_COLOR_TYPE_PALETTE;
    // Only the red of a colour picture is kept when no window shows it; 16-bit samples
    // as they are only for a full-depth run.
    const bool keepColours = colour && options.colours;
    const bool deep = options.deep && l.bitDepth == 16;
    const std::uint64_t pixels = std::uint64_t{l.width} * l.height;
    // The storage is committed as decoded rows fill it; a file whose image data
    // cannot inflate to the whole picture is refused before, by the storage a window's
    // run takes: whether a file is refused does not depend on a window showing it.
    refuseUnproducible(name, pixels * (colour ? 3 : 1) * (deep ? 2 : 1), inflatedBytes(l),
                       imageData, kDeflateExpansion, "picture", l.width, l.height);

    const auto w = static_cast<int>(l.width);
    const auto h = static_cast<int>(l.height);
    const auto row = std::make_unique_for_overwrite<std::uint8_t[]>(l.fileRowBytes);
    Target to;
    to.channels = keepColours ? 3 : 1;
    if (deep) {
        DeepPixels stored(name, w, h,
                          keepColours ? DeepPixels::Rgb
                          : colour    ? DeepPixels::Red
                                      : DeepPixels::Grey,
                          65535);
        to.deep = stored.row(0);
        to.stride = stored.samplesPerRow();
        if (!readRows(handle.png(), &in, row.get(), to)) fail(in, name);
        if (!readEnd(handle.png(), &in)) fail(in, name);
        return std::move(stored).toPicture();
    }
    StoredPixels stored(name, w, h,
                        indexed       ? StoredPixels::Indexed
                        : keepColours ? StoredPixels::Rgb
                        : colour      ? StoredPixels::Red
                                      : StoredPixels::Grey);
    if (!indexed && l.bitDepth < 8) stored.setRedMax((1u << l.bitDepth) - 1);
    to.bytes = stored.row(0);
    to.stride = stored.rowBytes();
    to.direct = !l.interlaced && l.bitDepth == 8 && l.channels == to.channels;
    if (!readRows(handle.png(), &in, row.get(), to)) fail(in, name);
    if (!readEnd(handle.png(), &in)) fail(in, name);
    return std::move(stored).toPicture(l.palette);
}

}  // namespace

bool looksLikePng(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && std::equal(head.begin(),
                                          head.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min<std::size_t>(head.size(), 8)),
                                          kSignature);
}

Picture readPng(int fd, const std::string& name, const LoadOptions& options) {
    png_library::load(name);
    const std::uint64_t size = fileSize(fd, name);
    ByteStream data(fd, name, 0, ByteStream::OnError::Keep);
    return decode(data, size, imageDataBytes(size, BlockReader(fd)), name, options);
}

Picture decodePng(std::span<const std::uint8_t> bytes, const std::string& name,
                  const LoadOptions& options) {
    png_library::load(name);
    ByteStream data(bytes);
    const std::uint64_t imageData =
        imageDataBytes(bytes.size(), [bytes](std::uint64_t at, std::uint8_t* out, std::size_t n) {
            const std::size_t copied = std::min<std::uint64_t>(n, bytes.size() - at);
            std::memcpy(out, bytes.data() + at, copied);
            return copied;
        });
    return decode(data, bytes.size(), imageData, name, options);
}

}  // namespace morvane
