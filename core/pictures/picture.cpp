#include "core/pictures/picture.h"

#include <algorithm>
#include <cstring>

namespace morvane {

// Colours held row by row from the top; refilled only by its pool, while no Picture
// shares it.
class ColourSource final : public PixelSource {
public:
    ColourSource(int w, int h, std::vector<Colour> colours)
        : m_width(w), m_height(h), m_colours(std::move(colours)) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        std::memcpy(out,
                    m_colours.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                        static_cast<std::size_t>(x0),
                    static_cast<std::size_t>(n) * sizeof(Colour));
    }
    const Colour* colourRow(int y) const override {
        return m_colours.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    }
    // New sides; the colours are left for the caller to fill.
    Colour* reshape(int w, int h) {
        const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (m_colours.size() < size) m_colours.resize(size);
        m_width = w;
        m_height = h;
        return m_colours.data();
    }

private:
    int m_width;
    int m_height;
    std::vector<Colour> m_colours;  // at least width × height
};

Picture Picture::fromColours(int width, int height, std::vector<Colour> colours) {
    return Picture(std::make_shared<ColourSource>(width, height, std::move(colours)));
}

ColourPicturePool::ColourPicturePool() = default;
ColourPicturePool::~ColourPicturePool() = default;

Colour* ColourPicturePool::newPicture(int width, int height) {
    // A slot whose picture only the pool still holds is free.
    for (int k = 0; k < kSlots; ++k) {
        const int slot = (m_current + 1 + k) % kSlots;
        if (m_slots[slot] && m_slots[slot].use_count() == 1) {
            m_current = slot;
            return m_slots[slot]->reshape(width, height);
        }
    }
    m_current = (m_current + 1) % kSlots;
    m_slots[m_current] = std::make_shared<ColourSource>(0, 0, std::vector<Colour>());
    return m_slots[m_current]->reshape(width, height);
}

Picture ColourPicturePool::picture() const { return Picture(m_slots[m_current]); }

void PixelSource::readDeepRow(int y, int x0, int n, std::uint16_t* out) const {
    const unsigned max = redMax();
    Colour colours[256];
    for (int done = 0; done < n;) {
        const int count = std::min(n - done, 256);
        readRow(y, x0 + done, count, colours);
        if (max == 255) {
            for (int k = 0; k < count; ++k)
                out[done + k] =
                    static_cast<std::uint16_t>((static_cast<unsigned>(colours[k]) & 0xffu) * 257u);
            done += count;
            continue;
        }
        for (int k = 0; k < count; ++k) {
            // The stored value comes back exactly from its 8-bit form: for max < 255
            // the byte is within half a step of v · 255 / max.
            const unsigned red = static_cast<unsigned>(colours[k]) & 0xffu;
            const unsigned v = (2u * red * max + 255u) / (2u * 255u);
            out[done + k] = static_cast<std::uint16_t>((2ull * v * 65535u + max) / (2ull * max));
        }
        done += count;
    }
}

Colour Picture::pixel(int x, int y) const {
    Colour c = 0;
    m_source->readRow(y, x, 1, &c);
    return c;
}

}  // namespace morvane
