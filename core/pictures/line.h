#pragma once

// The one line routine of the picture areas: the pixels of a one-pixel line, so that
// what the screen shows of a line and what Point reads of it are the same pixels.

#include <cstdlib>

namespace morvane {

// Calls plot(x, y) for every pixel of the line from (x1, y1) to (x2, y2), both ends
// included, from the first end to the second (Bresenham's algorithm). Clipping is the
// caller's.
template <class Plot>
void forEachLinePixel(int x1, int y1, int x2, int y2, Plot&& plot) {
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    for (int err = dx + dy;;) {
        plot(x1, y1);
        if (x1 == x2 && y1 == y2) return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

}  // namespace morvane
