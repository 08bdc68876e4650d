#include "core/pictures/readers/bmp_rle.h"

#include <algorithm>
#include <cstring>

#include "core/base/error.h"

namespace morvane {
namespace {

// Codes are two bytes: a count and a value; count 0 is an escape: end of line (0), end
// of bitmap (1), delta (2, then dx and dy) or an absolute run of `value` pixels (3 ...
// 255), padded to an even number of bytes.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Codes can leave any number of pixels undefined, so a few bytes can claim a picture
// of any size; one that would write gigabytes of filler is refused. Above
// kFreeRlePixels pixels the codes must be able to describe the picture with runs: at
// most 255 pixels per 2-byte code, under kRlePixelsPerByte a byte.
constexpr std::uint64_t kFreeRlePixels = std::uint64_t{1} << 24;
constexpr std::uint64_t kRlePixelsPerByte = 128;

// Pixels in a row as stored uncompressed, padded to four bytes: some encoders compress
// whole stored rows, so their codes run into the padding (a 37-pixel RLE8 row as runs of
// 37 and 3).
std::size_t storedWidth(std::size_t width, bool rle4) {
    return rle4 ? (width + 7) / 8 * 8 : (width + 3) / 4 * 4;
}

class RleRows final : public BmpRows {
public:
    RleRows(std::vector<std::uint8_t> bytes, std::size_t start, int width, int height, bool rle4,
            const std::string& name)
        : m_bytes(std::move(bytes)),
          m_width(static_cast<std::size_t>(width)),
          m_rle4(rle4),
          m_stored(storedWidth(m_width, rle4)),
          m_starts(static_cast<std::size_t>(height)),
          m_row(m_width) {
        index(start, name);
    }

    const std::uint8_t* storedRow(std::size_t r) override {
        if (r != m_current) {
            m_current = kNone;
            decode(m_starts[r]);
            m_current = r;
        }
        return m_row.data();
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Where a row's codes begin, and the column the first of them writes to.
    struct RowStart {
        std::size_t at = kNone;  // kNone: no code writes to the row
        std::size_t x = 0;
    };

    // Walks every code as decoding the whole picture would, without writing pixels,
    // notes where each row's codes start, and refuses codes that contradict the header.
    // A row's codes run from there until one leaves the row: an end of line, a delta
    // upwards, the end of bitmap or of the data.
    void index(std::size_t start, const std::string& name) {
        const std::uint8_t* d = m_bytes.data();
        const std::size_t size = m_bytes.size();
        const std::size_t w = m_width;
        const std::size_t stored = m_stored;
        const std::size_t h = m_starts.size();
        const auto truncated = [&name](std::size_t at) {
            throw fileError(name, concat("truncated: RLE data ends at byte ", at,
                                         " before the end of the picture"));
        };
        const auto damaged = [&name](std::size_t at, const char* what) {
            throw fileError(name, concat("damaged BMP file: the RLE code at byte ", at, " ", what));
        };
        std::size_t x = 0;
        std::size_t y = 0;  // rows counted from the bottom; h once past the top
        // A run of `count` pixels from the code at `at`: inside the row as stored.
        const auto draw = [&](std::size_t at, std::size_t count) {
            if (y >= h) damaged(at, "draws past the top of the picture");
            if (count > stored - x) damaged(at, "runs past the end of its row");
            x += count;
        };
        std::size_t p = start;
        m_starts[0] = {p, 0};
        for (;;) {
            if (size < 2 || p > size - 2) {
                // Data that stops right after the last pixel is complete without an end code.
                if (y >= h || (y == h - 1 && x >= w)) break;
                truncated(std::min(p, size));
            }
            const std::size_t at = p;
            const std::size_t n = d[p];
            const std::uint8_t c = d[p + 1];
            p += 2;
            if (n > 0) {
                draw(at, n);
            } else if (c == kEndOfLine) {
                // Ends of line past the top draw nothing (zeros that pad the data).
                x = 0;
                if (y < h && ++y < h) m_starts[y] = {p, 0};
            } else if (c == kEndOfBitmap) {
                break;  // what follows is not part of the picture
            } else if (c == kDelta) {
                if (p > size - 2) truncated(p);
                const std::size_t dx = d[p];
                const std::size_t dy = d[p + 1];
                p += 2;
                if (dx > stored - x || dy > h - y) damaged(at, "moves past the picture");
                x += dx;
                if (dy > 0) {
                    y += dy;
                    if (y < h) m_starts[y] = {p, x};
                }
            } else {
                const std::size_t bytes = m_rle4 ? (c + 1u) / 2 : c;
                if (size - p < bytes) truncated(size);
                draw(at, c);
                p += std::min(bytes + (bytes & 1), size - p);
            }
        }
    }

    // Decodes the row whose codes start at `s` into m_row; pixels in the stored row's
    // padding are dropped. The codes were checked by index(); the bounds are kept all
    // the same.
    void decode(const RowStart& s) {
        std::uint8_t* out = m_row.data();
        std::memset(out, 0, m_width);
        if (s.at == kNone) return;
        const std::uint8_t* d = m_bytes.data();
        const std::size_t size = m_bytes.size();
        const std::size_t w = m_width;
        std::size_t p = s.at;
        std::size_t x = s.x;
        const auto room = [&](std::size_t count) { return x < w ? std::min(count, w - x) : 0; };
        while (size >= 2 && p <= size - 2) {
            const std::size_t n = d[p];
            const std::uint8_t c = d[p + 1];
            p += 2;
            if (n > 0) {
                const std::size_t count = room(n);
                if (m_rle4) {
                    const auto hi = static_cast<std::uint8_t>(c >> 4);
                    const auto lo = static_cast<std::uint8_t>(c & 0x0f);
                    for (std::size_t i = 0; i < count; ++i) out[x + i] = (i & 1) ? lo : hi;
                } else if (count > 0) {
                    std::memset(out + x, c, count);
                }
                x += n;
            } else if (c == kEndOfLine || c == kEndOfBitmap) {
                return;
            } else if (c == kDelta) {
                if (p > size - 2 || d[p + 1] > 0) return;
                x += d[p];
                p += 2;
            } else {
                const std::size_t total = c;
                const std::size_t bytes = m_rle4 ? (total + 1) / 2 : total;
                if (size - p < bytes) return;
                const std::size_t count = room(total);
                const std::uint8_t* in = d + p;
                if (m_rle4) {
                    for (std::size_t i = 0; i < count; ++i)
                        out[x + i] =
                            static_cast<std::uint8_t>((in[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0f);
                } else if (count > 0) {
                    std::memcpy(out + x, in, count);
                }
                x += total;
                p += std::min(bytes + (bytes & 1), size - p);
            }
        }
    }

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_width;
    bool m_rle4;
    std::size_t m_stored;             // pixels of a stored row, its padding included
    std::vector<RowStart> m_starts;   // one a stored row
    std::vector<std::uint8_t> m_row;  // stored row m_current, decoded
    std::size_t m_current = kNone;
};

}  // namespace

std::unique_ptr<BmpRows> bmpRleRows(std::vector<std::uint8_t> bytes, std::size_t start, int width,
                                    int height, bool rle4, const std::string& name) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t available = bytes.size() > start ? bytes.size() - start : 0;
    if (pixels > kFreeRlePixels && pixels / kRlePixelsPerByte > available)
        throw fileError(name, concat("picture too large: ", width, " × ", height, " from ",
                                     available, " bytes of RLE data"));
    return std::make_unique<RleRows>(std::move(bytes), start, width, height, rle4, name);
}

}  // namespace morvane
