/*
 * Gives pictures their pixels through sources held by shared pointer: one over a plain colour
 * array, one over a QImage whose format is translated row by row as it is read. Readers go through
 * readRow(), so the storage format stays hidden from them. The pool hands out colour arrays to be
 * filled and reuses one only when its reference count shows that no Picture is left on it; the
 * order is newPicture(), fill, then picture().
 */
#include "platform/picture.h"

#include <algorithm>
#include <array>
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
    // The caller keeps y within the height and x0 + n within the width; nothing is checked here.
    void readRow(int y, int x0, int n, Colour* out) const override {
        std::memcpy(out, m_colours.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                             static_cast<std::size_t>(x0),
                    static_cast<std::size_t>(n) * sizeof(Colour));
    }
    const Colour* colourRow(int y) const override {
        return m_colours.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    }
    // New sides; the colours are left for the caller to fill.
    Colour* reshape(int w, int h) {
        const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        // The vector only grows, so a smaller picture reuses the memory. Rows are packed by the
        // new width, so the old colours no longer line up with them.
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

namespace {

Colour fromQRgb(QRgb c) { return makeColour(qRed(c), qGreen(c), qBlue(c)); }

class ImageSource final : public PixelSource {
public:
    explicit ImageSource(QImage image) : m_image(std::move(image)) {
        if (m_image.format() == QImage::Format_Indexed8) {
            const QList<QRgb> table = m_image.colorTable();
            // An index beyond the colour table reads as 0, black, instead of an undefined colour.
            m_palette.fill(0);
            for (qsizetype i = 0; i < table.size() && i < 256; ++i)
                m_palette[static_cast<std::size_t>(i)] = fromQRgb(table[i]);
        }
    }
    int width() const override { return m_image.width(); }
    int height() const override { return m_image.height(); }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const uchar* line = m_image.constScanLine(y);
        switch (m_image.format()) {
            case QImage::Format_Indexed8:
                for (int i = 0; i < n; ++i) out[i] = m_palette[line[x0 + i]];
                break;
            case QImage::Format_Grayscale8:
                for (int i = 0; i < n; ++i) {
                    const int v = line[x0 + i];
                    out[i] = makeColour(v, v, v);
                }
                break;
            case QImage::Format_Grayscale16: {
                const auto* p = reinterpret_cast<const quint16*>(line) + x0;
                for (int i = 0; i < n; ++i) {
                    const int v = round16to8(p[i]);
                    out[i] = makeColour(v, v, v);
                }
                break;
            }
            case QImage::Format_RGB888: {
                const uchar* p = line + 3 * x0;
                for (int i = 0; i < n; ++i, p += 3) out[i] = makeColour(p[0], p[1], p[2]);
                break;
            }
            case QImage::Format_RGBX64:
            case QImage::Format_RGBA64: {
                const auto* p = reinterpret_cast<const QRgba64*>(line) + x0;
                for (int i = 0; i < n; ++i)
                    out[i] = makeColour(round16to8(p[i].red()), round16to8(p[i].green()),
                                        round16to8(p[i].blue()));
                break;
            }
            // canonical() brings the formats that have no case here to these two. Alpha is
            // dropped, since fromQRgb() takes only red, green and blue.
            default: {  // RGB32, ARGB32
                const auto* p = reinterpret_cast<const QRgb*>(line) + x0;
                for (int i = 0; i < n; ++i) out[i] = fromQRgb(p[i]);
                break;
            }
        }
    }

private:
    QImage m_image;
    std::array<Colour, 256> m_palette{};
};

// Converts in place where Qt can, so that a large picture is not held twice.
QImage canonical(QImage image) {
    switch (image.format()) {
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
        case QImage::Format_RGB888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
            break;
        // Stays at 16 bits per channel, so that the reduction to 8 happens once, through
        // round16to8() in readRow().
        case QImage::Format_RGBA64_Premultiplied:
            image.convertTo(QImage::Format_RGBA64);
            break;
        // One byte per pixel lets the palette branch of readRow() serve one-bit pictures as well.
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            image.convertTo(QImage::Format_Indexed8);
            break;
        default:
            // For a premultiplied format, ARGB32 holds the colours with the alpha divided out
            // again.
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            break;
    }
    return image;
}

}  // namespace

// `colours` must hold at least width × height entries, because the rows are indexed without a
// check.
Picture Picture::fromColours(int width, int height, std::vector<Colour> colours) {
    return Picture(std::make_shared<ColourSource>(width, height, std::move(colours)));
}

Picture Picture::fromImage(QImage image) {
    return Picture(std::make_shared<ImageSource>(canonical(std::move(image))));
}

ColourPicturePool::ColourPicturePool() = default;
ColourPicturePool::~ColourPicturePool() = default;

Colour* ColourPicturePool::newPicture(int width, int height) {
    // A slot whose picture only the pool still holds is free.
    for (int k = 0; k < kSlots; ++k) {
        // The search begins after the current slot and reaches that one last: if kSlots were 3 and
        // m_current 1, the order would be 2, 0, 1.
        const int slot = (m_current + 1 + k) % kSlots;
        if (m_slots[slot] && m_slots[slot].use_count() == 1) {
            m_current = slot;
            return m_slots[slot]->reshape(width, height);
        }
    }
    // No slot can be reused, so the next one gets a new source. Pictures that share the old source
    // keep it alive through their own pointers.
    m_current = (m_current + 1) % kSlots;
    m_slots[m_current] = std::make_shared<ColourSource>(0, 0, std::vector<Colour>());
    return m_slots[m_current]->reshape(width, height);
}

// The new Picture shares the slot's source, and the raised use count keeps newPicture() from
// refilling it while the Picture lives.
Picture ColourPicturePool::picture() const { return Picture(m_slots[m_current]); }

Colour Picture::pixel(int x, int y) const {
    Colour c = 0;
    m_source->readRow(y, x, 1, &c);
    return c;
}

// Goes through a row of Colours because the layouts differ: Colour has red in its lowest byte,
// QRgb has blue there.
QImage Picture::toImage() const {
    QImage image(width(), height(), QImage::Format_RGB32);
    std::vector<Colour> row(static_cast<std::size_t>(width()));
    for (int y = 0; y < height(); ++y) {
        readRow(y, 0, width(), row.data());
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width(); ++x) line[x] = toQRgb(row[static_cast<std::size_t>(x)]);
    }
    return image;
}

}  // namespace morvane
