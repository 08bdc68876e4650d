#pragma once

// The strip as a run drives it, for the tests of the picture-area model and of its
// widget: each segment of a row is set as the picture, then the area takes the
// segment's size and scale. Whatever the size before, Point must then give exactly
// the segment, and -1 past it. Header-only: the checks are GoogleTest's.

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/picture.h"

namespace morvane::test {

// The colours of a 1-pixel-high segment of n pixels; they differ from segment to segment.
inline std::vector<Colour> segmentColours(int n, int segment) {
    std::vector<Colour> colours;
    for (int k = 0; k < n; ++k) colours.push_back(makeColour(k % 256, segment, 255 - k % 256));
    return colours;
}

// The widths of the segments of a few runs: a 250-wide picture (the strip grows back
// after the short last segment), and strips that shrink and grow by the most.
inline const std::vector<std::vector<int>>& stripSequences() {
    static const std::vector<std::vector<int>> sequences = {
        {100, 100, 50, 100, 100, 50}, {1, 1, 1}, {99, 99}, {100, 1, 100, 1}};
    return sequences;
}

// Sets segment `s`, `n` pixels wide, on `strip` as the run does, and checks what Point
// gives (a failure is fatal: check with ASSERT_NO_FATAL_FAILURE).
template <class Strip>
void showSegment(Strip& strip, int n, int s) {
    const std::vector<Colour> colours = segmentColours(n, s);
    strip.setPicture(Picture::fromColours(n, 1, colours));
    strip.setWidth(static_cast<float>(n));
    strip.setHeight(1);
    strip.setScaleWidth(static_cast<float>(n));
    strip.setScaleHeight(1);
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(strip.Point(static_cast<float>(k), 0), colours[static_cast<std::size_t>(k)])
            << "segment " << s << ", k = " << k;
    ASSERT_EQ(strip.Point(static_cast<float>(n), 0), -1);
    ASSERT_EQ(strip.Point(0, 1), -1);
}

}  // namespace morvane::test
