#include "core/pictures/readers/pnm_reader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/bmp_header.h"
#include "core/pictures/readers/bmp_pixels.h"
#include "core/pictures/readers/bmp_rows.h"
#include "core/pictures/readers/text_scan.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

// Where samples go: 8-bit pixels or, at full depth, the samples as stored; one or three
// channels a pixel (the red alone when only it is wanted of a colour picture).
class Samples {
public:
    Samples(const std::string& name, int w, int h, std::size_t fileChannels, bool colours,
            bool deep, std::uint32_t maxval)
        : m_fileChannels(fileChannels), m_keep(fileChannels == 3 && colours ? 3 : 1) {
        // Samples of up to 8 bits are exact at full depth from their bytes and redMax.
        if (deep && maxval > 255) {
            m_deep.emplace(name, w, h,
                           m_keep == 3         ? DeepPixels::Rgb
                           : fileChannels == 3 ? DeepPixels::Red
                                               : DeepPixels::Grey,
                           maxval);
        } else {
            m_bytes.emplace(name, w, h,
                            m_keep == 3         ? StoredPixels::Rgb
                            : fileChannels == 3 ? StoredPixels::Red
                                                : StoredPixels::Grey);
            if (maxval < 255) m_bytes->setRedMax(maxval);
            m_scale.resize(maxval + std::size_t{1});
            for (std::uint32_t v = 0; v <= maxval; ++v)
                m_scale[v] = static_cast<std::uint8_t>(scaleToByte(v, maxval));
        }
    }
    // Puts the row of samples `v` (fileChannels a pixel, each within maxval) as row y.
    template <class Value>
    void putRow(int y, const Value* v, std::size_t pixels) {
        const std::size_t c = m_fileChannels;
        if (m_deep) {
            std::uint16_t* out = m_deep->row(y);
            for (std::size_t x = 0; x < pixels; ++x)
                for (std::size_t k = 0; k < m_keep; ++k)
                    out[x * m_keep + k] = static_cast<std::uint16_t>(v[x * c + k]);
            return;
        }
        std::uint8_t* out = m_bytes->row(y);
        const std::uint8_t* scale = m_scale.data();
        for (std::size_t x = 0; x < pixels; ++x)
            for (std::size_t k = 0; k < m_keep; ++k) out[x * m_keep + k] = scale[v[x * c + k]];
    }
    Picture toPicture() && {
        return m_deep ? std::move(*m_deep).toPicture() : std::move(*m_bytes).toPicture();
    }

private:
    std::size_t m_fileChannels;
    std::size_t m_keep;
    std::optional<StoredPixels> m_bytes;
    std::optional<DeepPixels> m_deep;
    std::vector<std::uint8_t> m_scale;  // 8-bit value of each sample 0 ... maxval
};

class Decoder {
public:
    Decoder(int fd, const std::string& name, const LoadOptions& options)
        : m_fd(fd), m_name(name), m_options(options), m_in(fd, name) {}
    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    [[noreturn]] void damaged(const std::string& reason) const {
        fail("damaged PNM file: " + reason);
    }
    // Skips white space and comments.
    void skipSpace();
    std::uint64_t headerNumber(const char* what);
    // Uncompressed rows whose every value is a valid sample, read from the file as they
    // are asked for.
    Picture streamed();
    // Raw grey and colour maps of maxval other than 255.
    void readRaw(Samples& samples);
    void readPlain(Samples& samples);
    // A value above maxval is refused.
    void check(std::uint64_t v) const {
        if (v > m_maxval) damaged(concat("sample ", v, " above maxval ", m_maxval));
    }

    int m_fd;
    const std::string& m_name;
    LoadOptions m_options;
    ByteStream m_in;
    std::uint64_t m_size = 0;
    int m_format = 0;  // 1 ... 6, from the magic number
    int m_width = 0;
    int m_height = 0;
    std::uint32_t m_maxval = 1;
};

void Decoder::skipSpace() {
    for (;;) {
        const int c = m_in.peek();
        if (c == '#') {
            while (m_in.peek() >= 0 && m_in.peek() != '\n' && m_in.peek() != '\r') m_in.get();
        } else if (isSpace(c)) {
            m_in.get();
        } else {
            return;
        }
    }
}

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

Picture Decoder::streamed() {
    const auto w = static_cast<std::uint64_t>(m_width);
    BmpHeader layout;
    layout.width = m_width;
    layout.height = m_height;
    layout.topDown = true;
    if (m_format == 4) {
        // 1 is black.
        layout.bitCount = 1;
        layout.palette[0] = makeColour(255, 255, 255);
        layout.rowBytes = (w + 7) / 8;
    } else if (m_format == 5) {
        layout.bitCount = 8;
        for (int v = 0; v < 256; ++v) layout.palette[static_cast<std::size_t>(v)] = v * 0x010101;
        layout.rowBytes = w;
    } else {
        layout.bitCount = 24;
        layout.redFirst = true;
        layout.rowBytes = 3 * w;
    }
    layout.stride = layout.rowBytes;
    return bmpPicture(layout, bmpRowsFromFile(m_fd, m_name, m_in.offset(), layout.stride,
                                              layout.rowBytes, static_cast<std::size_t>(m_height)));
}

void Decoder::readRaw(Samples& samples) {
    const auto w = static_cast<std::size_t>(m_width);
    const std::size_t channels = m_format == 6 ? 3 : 1;
    const std::size_t sampleBytes = m_maxval > 255 ? 2 : 1;
    const std::size_t count = w * channels;
    const std::size_t rowBytes = count * sampleBytes;
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint16_t> values(sampleBytes == 2 ? count : 0);
    for (int y = 0; y < m_height; ++y) {
        if (!m_in.read(row.data(), rowBytes))
            fail("truncated: the file became shorter while it was read");
        unsigned greatest = 0;
        if (sampleBytes == 1) {
            for (std::size_t i = 0; i < count; ++i) greatest = std::max<unsigned>(greatest, row[i]);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
                greatest = std::max<unsigned>(greatest, values[i]);
            }
        }
        if (greatest > m_maxval) {
            for (std::size_t i = 0; i < count; ++i) check(sampleBytes == 1 ? row[i] : values[i]);
        }
        if (sampleBytes == 1)
            samples.putRow(y, row.data(), w);
        else
            samples.putRow(y, values.data(), w);
    }
}

void Decoder::readPlain(Samples& samples) {
    const std::size_t perRow = static_cast<std::size_t>(m_width) * (m_format == 3 ? 3 : 1);
    const std::uint64_t total = perRow * static_cast<std::uint64_t>(m_height);
    std::uint64_t done = 0;
    const auto ended = [&]() {
        fail(concat("truncated: the text ends after ", done, " of ", total, " samples"));
    };
    std::vector<std::uint16_t> values(perRow);
    for (int y = 0; y < m_height; ++y) {
        for (std::size_t i = 0; i < perRow; ++i, ++done) {
            skipSpace();
            const int c = m_in.peek();
            if (c < 0) ended();
            if (m_format == 1) {
                // Bits need no white space between them; 1 is black (maxval 1, sample 0).
                if (c != '0' && c != '1') damaged(concat("sample ", done + 1, " is not 0 or 1"));
                values[i] = c == '1' ? 0 : 1;
                m_in.get();
                continue;
            }
            if (!isDigit(c)) damaged(concat("sample ", done + 1, " is not a number"));
            const std::uint64_t v = readDecimal(m_in);
            const int next = m_in.peek();
            if (next >= 0 && !isSpace(next) && next != '#')
                damaged(concat("sample ", done + 1, " is not a number"));
            check(v);
            values[i] = static_cast<std::uint16_t>(v);
        }
        samples.putRow(y, values.data(), static_cast<std::size_t>(m_width));
    }
}

Picture Decoder::decode() {
    m_size = regularFileSize(m_fd, m_name);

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
    if (width == 0 || height == 0) damaged(concat("picture size ", width, " × ", height));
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
    m_in.get();

    const auto w = static_cast<std::uint64_t>(m_width);
    const auto h = static_cast<std::uint64_t>(m_height);
    const std::uint64_t channels = m_format == 3 || m_format == 6 ? 3 : 1;
    const std::uint64_t left = m_size > m_in.offset() ? m_size - m_in.offset() : 0;
    const bool raw = m_format >= 4;
    if (raw) {
        const std::uint64_t sampleBytes = m_maxval > 255 ? 2 : 1;
        const std::uint64_t needed = (m_format == 4 ? (w + 7) / 8 : w * channels * sampleBytes) * h;
        if (left < needed)
            fail(concat("truncated: ", left, " of ", needed, " bytes of pixel data"));
    } else {
        // Samples are separated by white space, except bits, which may be packed.
        const std::uint64_t samples = w * h * channels;
        const std::uint64_t needed = m_format == 1 ? samples : 2 * samples - 1;
        if (left < needed)
            fail(concat("truncated: ", left, " bytes of text cannot hold ", samples, " samples"));
    }

    // Raw bytes of maxval 255, and bits, are all valid samples: they are read from the
    // file as the rows are asked for.
    if (raw && (m_format == 4 || m_maxval == 255)) return streamed();
    Samples samples(m_name, m_width, m_height, channels, m_options.colours, m_options.deep,
                    m_maxval);
    if (raw)
        readRaw(samples);
    else
        readPlain(samples);
    return std::move(samples).toPicture();
}

}  // namespace

bool looksLikePnm(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
           (isSpace(head[2]) || head[2] == '#');
}

Picture readPnm(int fd, const std::string& name, const LoadOptions& options) {
    return Decoder(fd, name, options).decode();
}

}  // namespace morvane
