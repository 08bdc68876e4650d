#include "core/pictures/readers/bmp_pixels.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/base/byte_order.h"

namespace morvane {
namespace {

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
    int value(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<int>((v * 255 + max / 2) / max);
    }
    // The greatest value of the channel when it has fewer than 8 bits (its bytes are
    // those values scaled), else 255.
    unsigned redMax() const { return max > 0 && max < 255 ? static_cast<unsigned>(max) : 255; }
    // The byte of the pixel this channel is, or -1 when it is not a whole byte.
    int byte() const { return max == 0xff && shift % 8 == 0 ? shift / 8 : -1; }
};

// Pixels read from stored rows. Reading a row may read the file, so a source is used by
// one caller at a time.
class FileSource : public PixelSource {
public:
    FileSource(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown)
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
    std::unique_ptr<BmpRows> m_rows;
    int m_width;
    int m_height;
    bool m_topDown;
};

class PaletteSource final : public FileSource {
public:
    PaletteSource(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown, int bitCount,
                  const Palette& palette, unsigned redMax)
        : FileSource(std::move(rows), w, h, topDown),
          m_bitCount(bitCount),
          m_palette(palette),
          m_redMax(redMax) {}
    unsigned redMax() const override { return m_redMax; }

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
    unsigned m_redMax;
};

class Rgb16Source final : public FileSource {
public:
    Rgb16Source(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown, const Channel& r,
                const Channel& g, const Channel& b)
        : FileSource(std::move(rows), w, h, topDown),
          m_colours(std::make_unique<Colour[]>(65536)),
          m_redMax(r.redMax()) {
        for (std::uint32_t v = 0; v < 65536; ++v)
            m_colours[v] = makeColour(r.value(v), g.value(v), b.value(v));
    }
    unsigned redMax() const override { return m_redMax; }

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 2 * x0;
        for (int i = 0; i < n; ++i, p += 2) out[i] = m_colours[le16(p)];
    }

private:
    std::unique_ptr<Colour[]> m_colours;
    unsigned m_redMax;
};

// B, G, R bytes (or with `redFirst` R, G, B) to colours. Four pixels at a time where
// the processor can shuffle bytes (SSSE3, nearly every x86-64 one), one at a time
// elsewhere.
template <bool redFirst>
void unpackScalar(const std::uint8_t* p, int n, Colour* out) {
    // The three bytes and the next, loaded as one little-endian word (R first) or
    // byte-swapped (B first), give 0x00BBGGRR; the last pixel is read byte by byte so
    // that no load passes the end of the row.
    for (int i = 0; i + 1 < n; ++i, p += 3) {
        if constexpr (redFirst) {
            out[i] = static_cast<Colour>(le32(p) & 0x00ffffff);
        } else {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            out[i] = static_cast<Colour>(__builtin_bswap32(v) >> 8);
        }
    }
    out[n - 1] = redFirst ? makeColour(p[0], p[1], p[2]) : makeColour(p[2], p[1], p[0]);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool redFirst>
__attribute__((target("ssse3"))) void unpackSsse3(const std::uint8_t* p, int n, Colour* out) {
    const __m128i order = redFirst
                              ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                              : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    int i = 0;
    // Each step loads 16 bytes for 4 pixels (12 bytes), so it runs only while 6 pixels
    // remain: no load passes the segment's last byte.
    for (; i + 6 <= n; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(bytes, order));
    }
    unpackScalar<redFirst>(p + 3 * i, n - i, out + i);
}
#endif

template <bool redFirst>
void unpack24(const std::uint8_t* p, int n, Colour* out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && n >= 6) return unpackSsse3<redFirst>(p, n, out);
#endif
    unpackScalar<redFirst>(p, n, out);
}

class Rgb24Source final : public FileSource {
public:
    Rgb24Source(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown, bool redFirst)
        : FileSource(std::move(rows), w, h, topDown), m_redFirst(redFirst) {}

    void readRow(int y, int x0, int n, Colour* out) const override {
        if (m_redFirst)
            unpack24<true>(row(y) + 3 * x0, n, out);
        else
            unpack24<false>(row(y) + 3 * x0, n, out);
    }

private:
    bool m_redFirst;
};

// 32-bit pixels whose channels are whole bytes (the default x8r8g8b8 and its reorderings).
class Rgb32ByteSource final : public FileSource {
public:
    Rgb32ByteSource(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown, int rByte, int gByte,
                    int bByte)
        : FileSource(std::move(rows), w, h, topDown), m_r(rByte), m_g(gByte), m_b(bByte) {}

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
    Rgb32MaskSource(std::unique_ptr<BmpRows> rows, int w, int h, bool topDown, const Channel& r,
                    const Channel& g, const Channel& b)
        : FileSource(std::move(rows), w, h, topDown), m_r(r), m_g(g), m_b(b) {}
    unsigned redMax() const override { return m_r.redMax(); }

    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 4 * x0;
        for (int i = 0; i < n; ++i, p += 4) {
            const std::uint32_t v = le32(p);
            out[i] = makeColour(m_r.value(v), m_g.value(v), m_b.value(v));
        }
    }

private:
    Channel m_r;
    Channel m_g;
    Channel m_b;
};

}  // namespace

Picture bmpPicture(const BmpHeader& header, std::unique_ptr<BmpRows> rows) {
    const int w = header.width;
    const int h = header.height;
    const bool topDown = header.topDown;
    if (header.rle())  // one palette index a pixel, bottom row first
        return Picture(std::make_shared<PaletteSource>(std::move(rows), w, h, false, 8,
                                                       header.palette, header.paletteRedMax));
    const Channel r(header.redMask), g(header.greenMask), b(header.blueMask);
    switch (header.bitCount) {
        case 16:
            return Picture(std::make_shared<Rgb16Source>(std::move(rows), w, h, topDown, r, g, b));
        case 24:
            return Picture(
                std::make_shared<Rgb24Source>(std::move(rows), w, h, topDown, header.redFirst));
        case 32:
            if (r.byte() >= 0 && g.byte() >= 0 && b.byte() >= 0)
                return Picture(std::make_shared<Rgb32ByteSource>(std::move(rows), w, h, topDown,
                                                                 r.byte(), g.byte(), b.byte()));
            return Picture(
                std::make_shared<Rgb32MaskSource>(std::move(rows), w, h, topDown, r, g, b));
        default:
            return Picture(std::make_shared<PaletteSource>(std::move(rows), w, h, topDown,
                                                           header.bitCount, header.palette,
                                                           header.paletteRedMax));
    }
}

}  // namespace morvane
