/*
 * Keeps fully decoded pictures in memory and serves them row by row as packed colours. A reader
 * makes a StoredPixels or DeepPixels buffer, fills its rows, then calls toPicture, which moves the
 * buffer into the source class for its kind and wraps that in a Picture. The rows must be filled
 * before that call, since the buffer object gives up its memory there. From then on the sources
 * only read the samples, turning them into colours on each request.
 */
#include "core/pictures/stored_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "core/base/error.h"

namespace morvane {
namespace {

// The elements are left uninitialised, which saves clearing memory that the reader overwrites
// anyway. A count too large for an array also lands in the catch, because
// std::bad_array_new_length derives from std::bad_alloc.
template <class Sample>
std::unique_ptr<Sample[]> allocate(const std::string& name, int width, int height,
                                   std::size_t count) {
    try {
        return std::make_unique_for_overwrite<Sample[]>(count);
    } catch (const std::bad_alloc&) {
        throw fileError(name, concat("not enough memory for a ", width, " × ", height, " picture"));
    }
}

// Shared base of the 8-bit sources: it owns the bytes and finds rows, while each subclass turns
// bytes into colours. The readRow methods do no range checks, so y must be a valid row and x0 + n
// at most the width.
class StoredSource : public PixelSource {
public:
    StoredSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, std::size_t channels,
                 unsigned redMax)
        : m_pixels(std::move(pixels)),
          m_width(w),
          m_height(h),
          m_stride(static_cast<std::size_t>(w) * channels),
          m_redMax(redMax) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    unsigned redMax() const override { return m_redMax; }

protected:
    // The product is taken in std::size_t because a large picture's offset can exceed an int:
    // 30000 × 30000 at 3 bytes is 2.7 billion.
    const std::uint8_t* row(int y) const {
        return m_pixels.get() + m_stride * static_cast<std::size_t>(y);
    }

private:
    std::unique_ptr<std::uint8_t[]> m_pixels;
    int m_width;
    int m_height;
    std::size_t m_stride;
    unsigned m_redMax;
};

class GreySource final : public StoredSource {
public:
    GreySource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, unsigned redMax)
        : StoredSource(std::move(pixels), w, h, 1, redMax) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        // Copies the level into all three channels: 0x80 becomes 0x808080.
        for (int i = 0; i < n; ++i) out[i] = p[i] * 0x010101;
    }
};

class RedSource final : public StoredSource {
public:
    RedSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, unsigned redMax)
        : StoredSource(std::move(pixels), w, h, 1, redMax) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        // Red is the lowest byte of a Colour, so the plain byte leaves green and blue at 0.
        for (int i = 0; i < n; ++i) out[i] = p[i];
    }
};

// The storage holds one byte past the last pixel, so that rows are read four bytes at
// a time.
class RgbSource final : public StoredSource {
public:
    RgbSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, unsigned redMax)
        : StoredSource(std::move(pixels), w, h, 3, redMax) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 3 * x0;
        for (int i = 0; i < n; ++i, p += 3) {
            // Bytes 10 20 30 40 (hex) load as 0x40302010, and the mask drops the next pixel's 40,
            // giving 0x302010. This works only in little-endian order; elsewhere the colour is
            // built byte by byte.
            if constexpr (std::endian::native == std::endian::little) {
                std::uint32_t v;
                std::memcpy(&v, p, 4);  // R, G, B and the next byte: 0x??BBGGRR
                out[i] = static_cast<Colour>(v & 0x00ffffff);
            } else {
                out[i] = makeColour(p[0], p[1], p[2]);
            }
        }
    }
};

class IndexedSource final : public StoredSource {
public:
    IndexedSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, const Palette& palette,
                  unsigned redMax)
        : StoredSource(std::move(pixels), w, h, 1, redMax), m_palette(palette) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        // The palette has 256 entries, so every byte value is a valid index.
        for (int i = 0; i < n; ++i) out[i] = m_palette[p[i]];
    }

private:
    Palette m_palette;
};

// Serves 16-bit samples at either depth. Samples must not exceed max, because they index the
// m_bytes table directly.
class DeepSource final : public PixelSource {
public:
    DeepSource(std::unique_ptr<std::uint16_t[]> samples, int w, int h, DeepPixels::Kind kind,
               unsigned max)
        : m_samples(std::move(samples)),
          m_width(w),
          m_height(h),
          m_kind(kind),
          m_channels(kind == DeepPixels::Rgb ? 3 : 1),
          m_max(max),
          m_bytes(std::size_t{max} + 1) {
        // Scaling each possible value once, at most 65536 of them, spares readRow a division per
        // sample.
        for (unsigned v = 0; v <= max; ++v)
            m_bytes[v] = static_cast<std::uint8_t>(scaleToByte(v, max));
    }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint16_t* p = at(y, x0);
        const std::uint8_t* bytes = m_bytes.data();
        switch (m_kind) {
            case DeepPixels::Grey:
                for (int i = 0; i < n; ++i) out[i] = bytes[p[i]] * 0x010101;
                break;
            case DeepPixels::Red:
                for (int i = 0; i < n; ++i) out[i] = bytes[p[i]];
                break;
            case DeepPixels::Rgb:
                for (int i = 0; i < n; ++i, p += 3)
                    out[i] = makeColour(bytes[p[0]], bytes[p[1]], bytes[p[2]]);
                break;
        }
    }
    // Gives one value a pixel, the first channel: the grey level, or the red of an Rgb picture.
    void readDeepRow(int y, int x0, int n, std::uint16_t* out) const override {
        const std::uint16_t* p = at(y, x0);
        // At full range the samples already are the result, so they are copied unscaled.
        if (m_max == 65535) {
            for (int i = 0; i < n; ++i) out[i] = p[static_cast<std::size_t>(i) * m_channels];
            return;
        }
        const std::uint64_t max = m_max;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t v = p[static_cast<std::size_t>(i) * m_channels];
            // Adding max before dividing by 2 · max rounds to nearest: with max 4095, 2048 scales
            // to 32775.502 and gives 32776. The 64-bit type is needed because 2 · v · 65535 can
            // pass 32 bits.
            out[i] = static_cast<std::uint16_t>((2 * v * 65535 + max) / (2 * max));
        }
    }

private:
    const std::uint16_t* at(int y, int x) const {
        return m_samples.get() +
               m_channels * (static_cast<std::size_t>(m_width) * static_cast<std::size_t>(y) +
                             static_cast<std::size_t>(x));
    }

    std::unique_ptr<std::uint16_t[]> m_samples;
    int m_width;
    int m_height;
    DeepPixels::Kind m_kind;
    std::size_t m_channels;
    unsigned m_max;
    std::vector<std::uint8_t> m_bytes;  // the 8-bit form of each sample 0 ... max
};

}  // namespace

StoredPixels::StoredPixels(const std::string& name, int width, int height, Kind kind)
    : m_width(width), m_height(height), m_kind(kind) {
    // The extra byte lets RgbSource read four bytes at the last pixel. A 2 × 2 Rgb picture takes
    // 13 bytes, and its last read covers bytes 9 to 12.
    const std::size_t bytes = rowBytes() * static_cast<std::size_t>(height) + 1;
    m_pixels = allocate<std::uint8_t>(name, width, height, bytes);
    m_pixels[bytes - 1] = 0;
}

// The palette matters only for Indexed. Grey leaves the switch and is built by the final return.
Picture StoredPixels::toPicture(const Palette& palette) && {
    switch (m_kind) {
        case Rgb:
            return Picture(
                std::make_shared<RgbSource>(std::move(m_pixels), m_width, m_height, m_redMax));
        case Indexed:
            return Picture(std::make_shared<IndexedSource>(std::move(m_pixels), m_width, m_height,
                                                           palette, m_redMax));
        case Red:
            return Picture(
                std::make_shared<RedSource>(std::move(m_pixels), m_width, m_height, m_redMax));
        case Grey:
            break;
    }
    return Picture(std::make_shared<GreySource>(std::move(m_pixels), m_width, m_height, m_redMax));
}

// Clamping max to at least 1 keeps the later scaling from dividing by zero, and the upper limit
// matches what a 16-bit sample can hold.
DeepPixels::DeepPixels(const std::string& name, int width, int height, Kind kind, unsigned max)
    : m_width(width), m_height(height), m_kind(kind), m_max(std::clamp(max, 1u, 65535u)) {
    m_samples = allocate<std::uint16_t>(name, width, height,
                                        samplesPerRow() * static_cast<std::size_t>(height));
}

Picture DeepPixels::toPicture() && {
    return Picture(
        std::make_shared<DeepSource>(std::move(m_samples), m_width, m_height, m_kind, m_max));
}

}  // namespace morvane
