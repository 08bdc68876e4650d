#pragma once

// What the fuzz harnesses do with a decoded picture: read it in full, as whole rows
// and as short segments that must agree with them, so that every pixel the reader
// returns comes from memory it owns and every colour has a clear top byte.

#include <cstdlib>
#include <vector>

#include "core/pictures/picture.h"

namespace morvane::fuzz {

// Larger pictures are decoded but not read, to keep each run fast.
constexpr long long kMaxReadPixels = 4 * 1024 * 1024;

inline void readEveryRow(const Picture& picture) {
    const int w = picture.width();
    const int h = picture.height();
    if (w < 1 || h < 1) std::abort();
    if (static_cast<long long>(w) * h > kMaxReadPixels) return;
    std::vector<Colour> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        picture.readRow(y, 0, w, row.data());
        for (int x0 = y % 7; x0 < w; x0 += 97) {
            Colour segment[13];
            const int n = w - x0 < 13 ? w - x0 : 13;
            picture.readRow(y, x0, n, segment);
            for (int i = 0; i < n; ++i)
                if (segment[i] != row[static_cast<std::size_t>(x0 + i)] || (segment[i] >> 24) != 0)
                    std::abort();
        }
    }
}

// Two decodings of one file agree on every row (up to the same size limit), in the bits
// of `mask` (0xff: the reds, where one of them keeps only those).
inline void expectSameRows(const Picture& a, const Picture& b, Colour mask = ~Colour{0}) {
    const int w = a.width();
    const int h = a.height();
    if (b.width() != w || b.height() != h) std::abort();
    if (static_cast<long long>(w) * h > kMaxReadPixels) return;
    std::vector<Colour> rowA(static_cast<std::size_t>(w)), rowB(static_cast<std::size_t>(w));
    for (int y = h - 1; y >= 0; --y) {
        a.readRow(y, 0, w, rowA.data());
        b.readRow(y, 0, w, rowB.data());
        for (int x = 0; x < w; ++x)
            if (((rowA[static_cast<std::size_t>(x)] ^ rowB[static_cast<std::size_t>(x)]) & mask) !=
                0)
                std::abort();
    }
}

}  // namespace morvane::fuzz
