#pragma once

// A picture: W × H pixels whose colours are read in the 0x00BBGGRR form (red in the
// lowest byte). A Picture is a cheaply copied handle whose colours never change; copies
// share the pixels. Sources of pixels (the readers, a small strip) implement
// PixelSource; they may keep the pixels at the file's own depth and turn them
// into colours only when a row is read, and may read them from the file then (so that
// reading a row can throw Error; one thread reads a picture at a time).

#include <cstdint>
#include <memory>
#include <vector>

#include <string>

namespace morvane {

using Colour = std::int32_t;  // 0x00BBGGRR; -1 means "no colour"

// Red, green, blue (0 ... 255 each) as a colour.
constexpr Colour makeColour(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// A channel value 0 ... max as 8 bits, to nearest, halves up: round(v · 255 / max). For
// n-bit channels max is 2ⁿ − 1; for 16 bits this is round(v / 257). max is 1 ... 65535.
constexpr int scaleToByte(unsigned v, unsigned max) {
    return static_cast<int>((2ull * v * 255u + max) / (2ull * max));
}
constexpr int round16to8(unsigned v) { return scaleToByte(v, 65535u); }

// What samples 0 and 65535 of a full-depth run stand for, as the include file writes
// them (hf_min, hf_max): "0" and "65535" for a picture; an elevation model's least and
// greatest valid elevation, written exactly.
struct SampleScale {
    std::string least = "0";
    std::string greatest = "65535";
};

class PixelSource {
public:
    virtual ~PixelSource() = default;
    // Sides in pixels; at least 1. They may exceed 32767: the run checks them.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Writes the colours of pixels x0 ... x0 + n - 1 of row y (0 = top row) to out.
    // The caller guarantees 0 <= y < height, 0 <= x0, n >= 1 and x0 + n <= width.
    virtual void readRow(int y, int x0, int n, Colour* out) const = 0;
    // Sources that hold every pixel as a colour give row y in place (valid while a
    // Picture holding the source lives); others give nullptr.
    virtual const Colour* colourRow(int /*y*/) const { return nullptr; }
    // Full depth. The greatest value of the red channel as stored, 1 ... 255, when the
    // red bytes readRow gives are those values scaled to 8 bits (scaleToByte): 31 for
    // a 5-bit channel, 1 for a bilevel picture; 255 for 8-bit channels. Deeper sources
    // override readDeepRow instead.
    virtual unsigned redMax() const { return 255; }
    // The samples of pixels x0 ... x0 + n - 1 of row y at full depth, 0 ... 65535, as
    // readRow's preconditions. By default the red bytes of readRow rescaled exactly from
    // redMax(): round(v · 65535 / redMax) for the stored value v.
    virtual void readDeepRow(int y, int x0, int n, std::uint16_t* out) const;
    // What 0 and 65535 of readDeepRow stand for.
    virtual SampleScale deepScale() const { return {}; }
    // Sources that read their pixels from a file as they are asked for read them all
    // into memory here when `name` is that file, so that it can be overwritten.
    virtual void detachFrom(const std::string& /*name*/) const {}
};

class Picture {
public:
    Picture() = default;  // the null picture
    explicit Picture(std::shared_ptr<const PixelSource> source) : m_source(std::move(source)) {}

    // A picture that owns the given colours, row by row from the top; the vector must
    // hold width × height colours.
    static Picture fromColours(int width, int height, std::vector<Colour> colours);

    bool isNull() const { return !m_source; }
    int width() const { return m_source->width(); }
    int height() const { return m_source->height(); }
    void readRow(int y, int x0, int n, Colour* out) const { m_source->readRow(y, x0, n, out); }
    // Before the file called `name` is overwritten: pixels still to be read from it
    // are read now (see PixelSource::detachFrom).
    void detachFrom(const std::string& name) const {
        if (m_source) m_source->detachFrom(name);
    }
    // Row y in place where the picture holds colours, else nullptr.
    const Colour* colourRow(int y) const { return m_source->colourRow(y); }
    void readDeepRow(int y, int x0, int n, std::uint16_t* out) const {
        m_source->readDeepRow(y, x0, n, out);
    }
    SampleScale deepScale() const { return m_source->deepScale(); }
    // One pixel's colour; the caller guarantees the point lies inside.
    Colour pixel(int x, int y) const;

private:
    std::shared_ptr<const PixelSource> m_source;
};

class ColourSource;

// Pictures of colours made one after another, each dropped soon after the next is
// made (as the strip of a run is): storage that no Picture shares any more is filled
// again instead of being allocated anew. Pictures handed out never change.
class ColourPicturePool {
public:
    ColourPicturePool();
    ~ColourPicturePool();
    ColourPicturePool(const ColourPicturePool&) = delete;
    ColourPicturePool& operator=(const ColourPicturePool&) = delete;
    // Storage for a new width × height picture (row by row from the top; sides at
    // least 1), valid until the next call. Fill all of it, then take picture().
    Colour* newPicture(int width, int height);
    // The picture last made by newPicture, once its storage is filled.
    Picture picture() const;

private:
    static constexpr int kSlots = 2;
    std::shared_ptr<ColourSource> m_slots[kSlots];
    int m_current = 0;
};

}  // namespace morvane
