/*
 * Decodes the six PNM formats, P1 to P6, to 8-bit grey or RGB rows. A single forward pass over one
 * stream parses the header, checks that the bytes left can hold the picture, builds a table from
 * sample to byte, and only then creates the pixel storage and fills it. Text formats go through a
 * sample-by-sample parser, raw ones through whole-row reads. Both depend on the header fields and,
 * except for bitmaps, on the table being ready.
 */
#include "core/pictures/readers/pnm_reader.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/text_scan.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

// Serves one decode: the stream moves forward only and the header fields are filled along the way.
class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_fd(fd), m_name(name), m_in(fd, name) {}
    Picture decode();

private:
    // Used directly for truncated files and for files that are not PNM; damaged() adds its prefix
    // for contents that break the format.
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    [[noreturn]] void damaged(const std::string& reason) const {
        fail("damaged PNM file: " + reason);
    }
    // Skips white space and comments.
    void skipSpace();
    std::uint64_t headerNumber(const char* what);
    void readRaw(StoredPixels& pixels);
    void readPlain(StoredPixels& pixels);
    // Sample value v as 8 bits; a value above maxval is refused.
    std::uint8_t scaled(std::uint64_t v) const {
        // The check also guards the table index: m_scale ends at maxval, and v may be any number
        // written in the text.
        if (v > m_maxval) damaged(concat("sample ", v, " above maxval ", m_maxval));
        return m_scale[static_cast<std::size_t>(v)];
    }

    int m_fd;
    // A reference, so the caller's string must outlive the decoder.
    const std::string& m_name;
    ByteStream m_in;
    std::uint64_t m_size = 0;
    int m_format = 0;  // 1 ... 6, from the magic number
    int m_width = 0;
    int m_height = 0;
    // Stays 1 for bitmaps, whose header has no maxval; their samples then count as one byte wide.
    std::uint32_t m_maxval = 1;
    std::vector<std::uint8_t> m_scale;  // 8-bit value of each sample 0 ... maxval
};

// White space and comments may alternate, hence the loop. The end of the data is left for the
// caller to notice.
void Decoder::skipSpace() {
    for (;;) {
        const int c = m_in.peek();
        // The line end itself is not taken here; the next round skips it as white space.
        if (c == '#') {
            while (m_in.peek() >= 0 && m_in.peek() != '\n' && m_in.peek() != '\r') m_in.get();
        } else if (isSpace(c)) {
            m_in.get();
        } else {
            return;
        }
    }
}

// Leaves the character after the number unread, because after the last header number decode() must
// take exactly one. "12#" is accepted as 12, while "12a" is refused.
std::uint64_t Decoder::headerNumber(const char* what) {
    skipSpace();
    const int c = m_in.peek();
    if (c < 0) fail(concat("truncated: the header ends before the ", what));
    if (!isDigit(c)) damaged(concat("the ", what, " is not a number"));
    const std::uint64_t value = readDecimal(m_in);
    const int next = m_in.peek();
    if (next < 0) fail(concat("truncated: the header ends after the ", what));
    if (!isSpace(next) && next != '#') damaged(concat("the ", what, " is not a number"));
    return value;
}

void Decoder::readRaw(StoredPixels& pixels) {
    const auto w = static_cast<std::size_t>(m_width);
    const std::size_t channels = m_format == 6 ? 3 : 1;
    const std::size_t sampleBytes = m_maxval > 255 ? 2 : 1;
    // Bitmap rows are padded to a whole byte: a width of 10 takes 2 bytes, and the last 6 bits are
    // ignored.
    const std::size_t rowBytes = m_format == 4 ? (w + 7) / 8 : w * channels * sampleBytes;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < m_height; ++y) {
        if (!m_in.read(row.data(), rowBytes))
            fail("truncated: the file became shorter while it was read");
        std::uint8_t* out = pixels.row(y);
        if (m_format == 4) {
            // The highest bit is the leftmost pixel, so x = 10 reads bit 5 of row[1]. A set bit is
            // black, hence 0.
            for (std::size_t x = 0; x < w; ++x)
                out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        } else if (sampleBytes == 1) {
            for (std::size_t i = 0; i < w * channels; ++i) out[i] = scaled(row[i]);
        } else {
            // Two-byte samples have the high byte first: 0x01 0x2C is 300.
            for (std::size_t i = 0; i < w * channels; ++i)
                out[i] = scaled(static_cast<unsigned>(row[2 * i] << 8 | row[2 * i + 1]));
        }
    }
}

// Rows are formed by counting samples; line ends in the text count as any other white space.
void Decoder::readPlain(StoredPixels& pixels) {
    const std::size_t perRow = static_cast<std::size_t>(m_width) * (m_format == 3 ? 3 : 1);
    const std::uint64_t total = perRow * static_cast<std::uint64_t>(m_height);
    std::uint64_t done = 0;
    // Captures by reference, so the message gives the count reached at the moment of failure.
    const auto ended = [&]() {
        fail(concat("truncated: the text ends after ", done, " of ", total, " samples"));
    };
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* out = pixels.row(y);
        for (std::size_t i = 0; i < perRow; ++i, ++done) {
            skipSpace();
            const int c = m_in.peek();
            if (c < 0) ended();
            if (m_format == 1) {
                // Bits need no white space between them.
                if (c != '0' && c != '1') damaged(concat("sample ", done + 1, " is not 0 or 1"));
                // As in the raw bitmap, 1 is black: "110" gives 0, 0, 255.
                out[i] = c == '1' ? 0 : 255;
                m_in.get();
                continue;
            }
            if (!isDigit(c)) damaged(concat("sample ", done + 1, " is not a number"));
            const std::uint64_t v = readDecimal(m_in);
            const int next = m_in.peek();
            // Unlike in the header, the data may end right after a number, since the last sample
            // needs no separator.
            if (next >= 0 && !isSpace(next) && next != '#')
                damaged(concat("sample ", done + 1, " is not a number"));
            out[i] = scaled(v);
        }
    }
}

Picture Decoder::decode() {
    m_size = regularFileSize(m_fd, m_name);

    // An empty file passes this test and is reported as truncated by the next one, not as another
    // format.
    const int p = m_in.get();
    if (p >= 0 && p != 'P') fail("not a PNM file");
    const int digit = m_in.get();
    if (digit < 0) fail("truncated: the header ends before the magic number is complete");
    m_format = digit - '0';
    if (m_format < 1 || m_format > 6) fail("not a PNM file");
    if (m_in.peek() < 0) fail("truncated: the header ends after the magic number");
    if (!isSpace(m_in.peek()) && m_in.peek() != '#') fail("not a PNM file");

    const std::uint64_t width = headerNumber("picture width");
    const std::uint64_t height = headerNumber("picture height");
    // Zero sides must be refused here: with no samples, the unsigned 2 * samples - 1 below would
    // wrap round.
    if (width == 0 || height == 0) damaged(concat("picture size ", width, " × ", height));
    // Comes before the narrowing to int, and keeps the size products below well within 64 bits.
    checkSides(m_name, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    const bool bitmap = m_format == 1 || m_format == 4;
    if (!bitmap) {
        const std::uint64_t maxval = headerNumber("maxval");
        if (maxval == 0 || maxval > 65535)
            damaged(concat("maxval ", maxval, " (must be 1 ... 65535)"));
        m_maxval = static_cast<std::uint32_t>(maxval);
    }
    // The one white-space character that ends the header; a comment right after the
    // last number ends with it (raw data may well start with white-space bytes).
    if (m_in.peek() == '#')
        while (m_in.peek() >= 0 && m_in.peek() != '\n' && m_in.peek() != '\r') m_in.get();
    // Exactly one character: skipping more could swallow pixel bytes of a raw file and shift the
    // picture.
    m_in.get();

    const auto w = static_cast<std::uint64_t>(m_width);
    const auto h = static_cast<std::uint64_t>(m_height);
    const std::uint64_t channels = m_format == 3 || m_format == 6 ? 3 : 1;
    // The comparison keeps the unsigned difference from wrapping when the stream is already past
    // the size taken at the start.
    const std::uint64_t left = m_size > m_in.offset() ? m_size - m_in.offset() : 0;
    const bool raw = m_format >= 4;
    if (raw) {
        const std::uint64_t sampleBytes = m_maxval > 255 ? 2 : 1;
        // A 4 × 2 P6 picture with maxval 65535 needs 4 · 3 · 2 · 2 = 48 bytes. Bytes beyond the
        // need are not an error.
        const std::uint64_t needed = (m_format == 4 ? (w + 7) / 8 : w * channels * sampleBytes) * h;
        if (left < needed)
            fail(concat("truncated: ", left, " of ", needed, " bytes of pixel data"));
    } else {
        // Samples are separated by white space, except bits, which may be packed.
        const std::uint64_t samples = w * h * channels;
        // Only a lower bound: 6 numbers need at least 6 digits and 5 separators, 11 bytes. Longer
        // numbers and comments may still make the text run out, which readPlain reports.
        const std::uint64_t needed = m_format == 1 ? samples : 2 * samples - 1;
        if (left < needed)
            fail(concat("truncated: ", left, " bytes of text cannot hold ", samples, " samples"));
    }

    m_scale.resize(m_maxval + std::size_t{1});
    // With maxval 15, sample 7 becomes 7 · 255 / 15 = 119; computing this once per value spares a
    // division per sample.
    for (std::uint32_t v = 0; v <= m_maxval; ++v)
        m_scale[v] = static_cast<std::uint8_t>(scaleToByte(v, m_maxval));
    StoredPixels pixels(m_name, m_width, m_height,
                        channels == 3 ? StoredPixels::Rgb : StoredPixels::Grey);
    if (raw)
        readRaw(pixels);
    else
        readPlain(pixels);
    return std::move(pixels).toPicture();
}

}  // namespace

// Accepts the same start as decode(), but needs all three bytes: a shorter head gives false.
bool looksLikePnm(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
           (isSpace(head[2]) || head[2] == '#');
}

// The options have no effect here: colour pictures keep all three channels and 16-bit samples are
// reduced to 8 bits, whatever was asked.
Picture readPnm(int fd, const std::string& name, const LoadOptions& /*options*/) {
    return Decoder(fd, name).decode();
}

}  // namespace morvane
