#include "core/pictures/stored_picture.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/base/error.h"

namespace morvane {
namespace {

class StoredSource : public PixelSource {
public:
    StoredSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, std::size_t channels)
        : m_pixels(std::move(pixels)),
          m_width(w),
          m_height(h),
          m_stride(static_cast<std::size_t>(w) * channels) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }

protected:
    const std::uint8_t* row(int y) const {
        return m_pixels.get() + m_stride * static_cast<std::size_t>(y);
    }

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
        for (int i = 0; i < n; ++i) out[i] = p[i] * 0x010101;
    }
};

// The storage holds one byte past the last pixel, so that rows are read four bytes at
// a time.
class RgbSource final : public StoredSource {
public:
    RgbSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h)
        : StoredSource(std::move(pixels), w, h, 3) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + 3 * x0;
        for (int i = 0; i < n; ++i, p += 3) {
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
    IndexedSource(std::unique_ptr<std::uint8_t[]> pixels, int w, int h, const Palette& palette)
        : StoredSource(std::move(pixels), w, h, 1), m_palette(palette) {}
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = row(y) + x0;
        for (int i = 0; i < n; ++i) out[i] = m_palette[p[i]];
    }

private:
    Palette m_palette;
};

}  // namespace

StoredPixels::StoredPixels(const std::string& name, int width, int height, Kind kind)
    : m_width(width), m_height(height), m_kind(kind) {
    const std::size_t bytes = rowBytes() * static_cast<std::size_t>(height) + 1;
    try {
        m_pixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
        throw fileError(name, concat("not enough memory for a ", width, " × ", height, " picture"));
    }
    m_pixels[bytes - 1] = 0;
}

Picture StoredPixels::toPicture(const Palette& palette) && {
    switch (m_kind) {
        case Rgb:
            return Picture(std::make_shared<RgbSource>(std::move(m_pixels), m_width, m_height));
        case Indexed:
            return Picture(
                std::make_shared<IndexedSource>(std::move(m_pixels), m_width, m_height, palette));
        case Grey:
            break;
    }
    return Picture(std::make_shared<GreySource>(std::move(m_pixels), m_width, m_height));
}

}  // namespace morvane
