#include "core/pictures/readers/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <jerror.h>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/cmyk.h"
#include "core/pictures/readers/jpeg_library.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

// The most scans a file may have, as libjpeg's own tools allow: identical progressive
// scans pass libjpeg's checks, and each walks the whole picture.
constexpr int kMaxScans = 100;

// The bytes of the file from an offset on, for the walk over its markers.
class MarkerBytes {
public:
    MarkerBytes(int fd, std::uint64_t offset, std::uint8_t* buffer)
        : m_fd(fd), m_offset(offset), m_buffer(buffer) {}
    // The next byte, taken; -1 at the end of the file or when a read fails.
    int get() { return m_at < m_end || fill() ? m_buffer[m_at++] : -1; }
    void skip(std::uint64_t n) {
        if (n <= m_end - m_at) {
            m_at += static_cast<std::size_t>(n);
            return;
        }
        m_offset += m_at + n;
        m_at = m_end = 0;
    }
    // Takes the bytes before the next 0xff; false at the end of the file.
    bool toNextFf() {
        while (m_at < m_end || fill()) {
            const void* ff = std::memchr(m_buffer + m_at, 0xff, m_end - m_at);
            if (ff) {
                m_at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - m_buffer);
                return true;
            }
            m_at = m_end;
        }
        return false;
    }
    bool failed() const { return m_error != 0; }

private:
    bool fill() {
        m_offset += m_end;
        m_at = 0;
        m_end = readAtMost(m_fd, m_offset, m_buffer, kBufferBytes, &m_error);
        return m_end > 0;
    }

    int m_fd;
    std::uint64_t m_offset;  // of m_buffer[0]
    std::uint8_t* m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    int m_error = 0;
};

enum class Structure { Whole, Cut, TooManyScans, Unknown };

// The code of the next marker (after any fill bytes 0xff), -1 at the end of the file,
// -2 where another byte stands.
int nextMarker(MarkerBytes& in) {
    int c = in.get();
    if (c != 0xff) return c < 0 ? -1 : -2;
    do c = in.get();
    while (c == 0xff);
    return c;
}

// Walks the markers of the JPEG file from after its start of image as libjpeg reads
// them: segments by their lengths, the entropy-coded data after each start of scan up
// to the next marker that is not a restart (0xff 0x00 stands for 0xff), up to the end
// of image. Unknown where the walk cannot go on (stray bytes, a marker libjpeg does not
// know, a short length, a failed read): libjpeg then says what is wrong.
Structure walkMarkers(int fd, std::uint8_t* buffer) {
    MarkerBytes in(fd, 2, buffer);
    int scans = 0;
    int marker = nextMarker(in);
    for (;;) {
        if (marker == -1) return in.failed() ? Structure::Unknown : Structure::Cut;
        if (marker == 0xd9) return Structure::Whole;
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {  // restarts, TEM: alone
            marker = nextMarker(in);
            continue;
        }
        const bool segment = (marker >= 0xc0 && marker <= 0xdd) ||
                             (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe;
        if (!segment || marker == 0xd8) return Structure::Unknown;
        const int high = in.get();
        const int low = in.get();
        if (low < 0) return in.failed() ? Structure::Unknown : Structure::Cut;
        const int length = high << 8 | low;
        if (length < 2) return Structure::Unknown;
        in.skip(static_cast<std::uint64_t>(length) - 2);
        if (marker != 0xda) {
            marker = nextMarker(in);
            continue;
        }
        if (++scans > kMaxScans) return Structure::TooManyScans;
        for (;;) {
            if (!in.toNextFf()) return in.failed() ? Structure::Unknown : Structure::Cut;
            marker = nextMarker(in);
            if (marker != 0 && (marker < 0xd0 || marker > 0xd7)) break;
        }
    }
}

// What libjpeg's callbacks reach, and what they leave for the error message. Errors
// leave libjpeg with longjmp, which skips destructors: everything here is trivially
// destructible, and the buffer belongs to the caller.
struct Context {
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf jump;

    int fd = -1;
    std::uint64_t offset = 0;  // of the next read
    std::uint8_t* buffer = nullptr;

    bool ended = false;  // the data ended where the decoder wanted more
    int readError = 0;   // errno of a read that failed
    int code = 0;        // libjpeg's message code
    char message[JMSG_LENGTH_MAX] = {};
};

Context* contextOf(j_common_ptr cinfo) { return static_cast<Context*>(cinfo->client_data); }
Context* contextOf(j_decompress_ptr cinfo) { return static_cast<Context*>(cinfo->client_data); }

[[noreturn]] void stop(j_common_ptr cinfo) {
    Context* c = contextOf(cinfo);
    c->code = cinfo->err->msg_code;
    cinfo->err->format_message(cinfo, c->message);
    std::longjmp(c->jump, 1);
}

// A warning (level -1) means corrupt data that libjpeg would paper over: it stops the
// decoding as an error does. Trace messages (level 0 and up) are dropped.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code != JWRN_JFIF_MAJOR) stop(cinfo);
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Unlike libjpeg's own sources, the end of the file is an error, not a made-up end of
// the picture.
boolean fillInput(j_decompress_ptr cinfo) {
    Context* c = contextOf(cinfo);
    const std::size_t n = readAtMost(c->fd, c->offset, c->buffer, kBufferBytes, &c->readError);
    if (c->readError != 0 || n == 0) {
        c->ended = c->readError == 0;
        std::longjmp(c->jump, 1);
    }
    c->offset += n;
    c->source.next_input_byte = c->buffer;
    c->source.bytes_in_buffer = n;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    Context* c = contextOf(cinfo);
    const auto n = static_cast<std::size_t>(count);
    if (n <= c->source.bytes_in_buffer) {
        c->source.next_input_byte += n;
        c->source.bytes_in_buffer -= n;
        return;
    }
    // Past the buffer: the next fill reads from there (and finds the end if the file
    // stops first).
    c->offset += n - c->source.bytes_in_buffer;
    c->source.bytes_in_buffer = 0;
}

// The decompressor, destroyed with the object (also when it was never created:
// jpeg_destroy_decompress does nothing to a zeroed struct).
class JpegHandle {
public:
    JpegHandle() { std::memset(&m_cinfo, 0, sizeof m_cinfo); }
    ~JpegHandle() { jpeg_destroy_decompress(&m_cinfo); }
    JpegHandle(const JpegHandle&) = delete;
    JpegHandle& operator=(const JpegHandle&) = delete;
    jpeg_decompress_struct* get() { return &m_cinfo; }

private:
    jpeg_decompress_struct m_cinfo;
};

// The functions that call libjpeg set the longjmp target and return false when it is
// jumped to; they hold nothing with a destructor.

bool readHeader(jpeg_decompress_struct* cinfo, Context* c) {
    if (setjmp(c->jump)) return false;
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
    cinfo->src = &c->source;
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// Decodes every scanline into `pixels` (rows `stride` bytes apart, `channels` bytes a
// pixel: 3 for red, green, blue, 1 for the grey level or the red alone). `scratch` (a
// row of the output colour space, 4 bytes a pixel for CMYK) is given when the output
// is not the stored row itself; CMYK output is converted to R, G, B.
bool readScanlines(jpeg_decompress_struct* cinfo, Context* c, std::uint8_t* pixels,
                   std::size_t stride, std::size_t channels, std::uint8_t* scratch) {
    if (setjmp(c->jump)) return false;
    jpeg_start_decompress(cinfo);
    const bool inverted = cinfo->saw_Adobe_marker != 0;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* out = pixels + stride * cinfo->output_scanline;
        JSAMPROW row = scratch ? scratch : out;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            // Only a suspending source gives no line, and ours never suspends.
            c->ended = true;
            return false;
        }
        if (!scratch) continue;
        const JDIMENSION w = cinfo->output_width;
        if (!cmyk) {  // R, G, B: the red alone
            for (JDIMENSION x = 0; x < w; ++x) out[x] = scratch[3 * std::size_t{x}];
            continue;
        }
        for (JDIMENSION x = 0; x < w; ++x, out += channels) {
            const std::uint8_t* p = scratch + 4 * std::size_t{x};
            const auto ink = [p, inverted](int k) { return inverted ? 255 - p[k] : p[k]; };
            const Colour colour = cmykToColour(ink(0), ink(1), ink(2), ink(3));
            if (channels == 3)
                putRgb(out, colour);
            else
                *out = static_cast<std::uint8_t>(colour);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The message of what made libjpeg stop.
[[noreturn]] void fail(const Context& c, const jpeg_decompress_struct& cinfo,
                       const std::string& name) {
    if (c.readError != 0) throw fileError(name, "cannot read: " + systemReason(c.readError));
    if (c.ended && c.offset == 0) throw fileError(name, "not a JPEG file");
    if (c.ended) throw fileError(name, "truncated: the data ends before the end of the picture");
    switch (c.code) {
        case JERR_NO_SOI:
            throw fileError(name, "not a JPEG file");
        case JERR_IMAGE_TOO_BIG:
            // Sides past libjpeg's limit (65500): the run's own message.
            checkSides(name, cinfo.image_width, cinfo.image_height);
            break;
        case JERR_BAD_PRECISION:
        case JERR_SOF_UNSUPPORTED:
        case JERR_NOT_COMPILED:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_ARITH_NOTIMPL:
            throw fileError(name, std::string("unsupported JPEG file: ") + c.message);
        case JERR_OUT_OF_MEMORY:
        case JERR_NO_BACKING_STORE:
            throw fileError(name, concat("not enough memory for a ", cinfo.image_width, " × ",
                                         cinfo.image_height, " picture"));
        default:
            break;
    }
    throw fileError(name, std::string("damaged JPEG file: ") + c.message);
}

// Everything a decompression reaches, kept in one place that never moves: the band
// source below keeps it for as long as the picture lives.
struct Decompression {
    std::unique_ptr<std::uint8_t[]> buffer;  // libjpeg's input, then the marker walk's
    Context context;
    JpegHandle handle;
};

// Reads every scan into libjpeg's coefficients (buffered-image mode).
bool consumeAll(jpeg_decompress_struct* cinfo, Context* c) {
    if (setjmp(c->jump)) return false;
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    for (;;) {
        const int status = jpeg_consume_input(cinfo);
        if (status == JPEG_REACHED_EOI) return true;
        if (status == JPEG_SUSPENDED) {  // not with our source, which never suspends
            c->ended = true;
            return false;
        }
    }
}

// Rows first ... first + count - 1 made from the coefficients into `band` (one byte a
// pixel: the grey level, or the red of R, G, B taken through `scratch`).
bool outputRows(jpeg_decompress_struct* cinfo, Context* c, JDIMENSION first, JDIMENSION count,
                std::uint8_t* band, std::uint8_t* scratch) {
    if (setjmp(c->jump)) return false;
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    if (first > 0 && jpeg_skip_scanlines(cinfo, first) != first) return false;
    const JDIMENSION w = cinfo->output_width;
    for (JDIMENSION k = 0; k < count; ++k) {
        std::uint8_t* out = band + std::size_t{w} * k;
        JSAMPROW row = scratch ? scratch : out;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (scratch)
            for (JDIMENSION x = 0; x < w; ++x) out[x] = scratch[3 * std::size_t{x}];
    }
    jpeg_finish_output(cinfo);
    return true;
}

// A picture stored in several scans of which only the grey or the red matters: libjpeg
// holds every coefficient whatever is done, so rather than a decoded copy beside them,
// rows are made from them as they are asked for, a band of rows at a time (the band
// above or below the last one as the reader moves).
class BandSource final : public PixelSource {
public:
    BandSource(std::unique_ptr<Decompression> d, const std::string& name, bool grey)
        : m_d(std::move(d)),
          m_name(name),
          m_grey(grey),
          m_width(static_cast<int>(m_d->handle.get()->output_width)),
          m_height(static_cast<int>(m_d->handle.get()->output_height)),
          m_rows(std::max(16, static_cast<int>((std::size_t{1} << 20) / std::size_t(m_width)))),
          m_band(std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(m_width) *
                                                                static_cast<std::size_t>(m_rows))) {
        if (!grey)
            m_scratch = std::make_unique_for_overwrite<std::uint8_t[]>(3 * std::size_t(m_width));
    }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        if (y < m_first || y >= m_first + m_count) load(y);
        const std::uint8_t* p = m_band.get() +
                                std::size_t(m_width) * static_cast<std::size_t>(y - m_first) +
                                static_cast<std::size_t>(x0);
        if (m_grey) {
            for (int i = 0; i < n; ++i) out[i] = p[i] * 0x010101;
        } else {
            for (int i = 0; i < n; ++i) out[i] = p[i];
        }
    }

private:
    void load(int y) const {
        // Reading upwards (the run reads the bottom row first) the band ends at y.
        const int first = m_count > 0 && y < m_first ? std::max(0, y + 1 - m_rows) : y;
        const int count = std::min(m_rows, m_height - first);
        m_count = 0;
        jpeg_decompress_struct* cinfo = m_d->handle.get();
        if (!outputRows(cinfo, &m_d->context, static_cast<JDIMENSION>(first),
                        static_cast<JDIMENSION>(count), m_band.get(), m_scratch.get()))
            fail(m_d->context, *cinfo, m_name);
        m_first = first;
        m_count = count;
    }

    std::unique_ptr<Decompression> m_d;
    std::string m_name;
    bool m_grey;
    int m_width;
    int m_height;
    int m_rows;  // a band's
    std::unique_ptr<std::uint8_t[]> m_band;
    std::unique_ptr<std::uint8_t[]> m_scratch;  // a row of R, G, B
    mutable int m_first = 0;  // the rows m_first ... m_first + m_count - 1 are in the band
    mutable int m_count = 0;
};

}  // namespace

bool looksLikeJpeg(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == 0xff && head[1] == 0xd8;
}

Picture readJpeg(int fd, const std::string& name, const LoadOptions& options) {
    jpeg_library::load(name);
    const std::uint64_t size = fileSize(fd, name);
    auto d = std::make_unique<Decompression>();
    // libjpeg's input, then the marker walk's.
    d->buffer = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kBufferBytes);

    Context& c = d->context;
    c.fd = fd;
    c.buffer = d->buffer.get();
    c.source.next_input_byte = nullptr;
    c.source.bytes_in_buffer = 0;
    c.source.init_source = initSource;
    c.source.fill_input_buffer = fillInput;
    c.source.skip_input_data = skipInput;
    c.source.resync_to_restart = jpeg_resync_to_restart;
    c.source.term_source = termSource;

    jpeg_decompress_struct* cinfo = d->handle.get();
    cinfo->err = jpeg_std_error(&c.errors);
    c.errors.error_exit = stop;
    c.errors.emit_message = emitMessage;
    c.errors.output_message = outputMessage;
    cinfo->client_data = &c;
    if (!readHeader(cinfo, &c)) fail(c, *cinfo, name);

    const JDIMENSION w = cinfo->image_width;
    const JDIMENSION h = cinfo->image_height;
    checkSides(name, w, h);
    StoredPixels::Kind kind = StoredPixels::Rgb;
    bool cmyk = false;
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo->out_color_space = JCS_GRAYSCALE;
            kind = StoredPixels::Grey;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo->out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo->out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            throw fileError(name, concat("unsupported JPEG file: ", cinfo->num_components,
                                         " components in an unknown colour space"));
    }
    // The decoded copy, and for pictures stored in several scans (progressive ones)
    // libjpeg's own copy of every coefficient (2 bytes a sample of each component), as
    // a window's run holds them: whether a file is refused does not depend on a window
    // showing it.
    std::uint64_t bytes = std::uint64_t{w} * h * (kind == StoredPixels::Rgb ? 3 : 1);
    // (Called outside a longjmp target: after a header was read it cannot fail.)
    if (jpeg_has_multiple_scans(cinfo)) {
        for (int i = 0; i < cinfo->num_components; ++i) {
            const jpeg_component_info& component = cinfo->comp_info[i];
            bytes += std::uint64_t{component.width_in_blocks} * component.height_in_blocks *
                     sizeof(JBLOCK);
        }
    }
    refuseUnbacked(name, bytes, size, "picture", w, h);
    // Of a colour picture only the red is kept when no window shows it.
    if (kind == StoredPixels::Rgb && !options.colours) kind = StoredPixels::Red;
    // libjpeg takes its memory as it decodes, and a progressive picture's coefficients
    // before a row comes out: a file that ends before its end of image, or holds more
    // scans than are read, is refused before any of it.
    switch (walkMarkers(fd, d->buffer.get() + kBufferBytes)) {
        case Structure::Cut:
            throw fileError(name, "truncated: the data ends before the end of the picture");
        case Structure::TooManyScans:
            throw fileError(name, concat("unsupported JPEG file: more than ", kMaxScans, " scans"));
        case Structure::Whole:
        case Structure::Unknown:
            break;
    }

    if (!options.colours && !cmyk && jpeg_has_multiple_scans(cinfo)) {
        if (!consumeAll(cinfo, &c)) fail(c, *cinfo, name);
        // Every byte of the file has been read: the descriptor is not kept.
        c.fd = -1;
        return Picture(
            std::make_shared<BandSource>(std::move(d), name, kind == StoredPixels::Grey));
    }
    StoredPixels stored(name, static_cast<int>(w), static_cast<int>(h), kind);
    std::unique_ptr<std::uint8_t[]> scratch;
    if (cmyk || kind == StoredPixels::Red)
        scratch = std::make_unique_for_overwrite<std::uint8_t[]>((cmyk ? 4 : 3) * std::size_t{w});
    if (!readScanlines(cinfo, &c, stored.row(0), stored.rowBytes(), stored.bytesPerPixel(),
                       scratch.get()))
        fail(c, *cinfo, name);
    return std::move(stored).toPicture();
}

}  // namespace morvane
