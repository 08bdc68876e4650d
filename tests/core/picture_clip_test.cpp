// The picture clip: exact copies, nearest-neighbour stretching, refusals, and clips
// that stay as they were while more are made from reused storage.

#include <gtest/gtest.h>

#include <vector>

#include "core/base/error.h"
#include "core/pictures/picture_clip.h"
#include "tests/support/picture_colours.h"

namespace {

using morvane::Colour;
using morvane::Picture;
using morvane::PictureClip;
using morvane::test::allColours;

// A w × h picture whose colour is 1000 · y + x.
Picture numbered(int w, int h) {
    std::vector<Colour> colours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) colours.push_back(1000 * y + x);
    return Picture::fromColours(w, h, std::move(colours));
}

Picture clip(PictureClip& c, short x, short y, short w, short h, short sx, short sy) {
    c.setClipX(x);
    c.setClipY(y);
    c.setClipWidth(w);
    c.setClipHeight(h);
    c.setStretchX(sx);
    c.setStretchY(sy);
    return c.Clip();
}

TEST(PictureClip, CopiesOrStretchesTheRectangle) {
    PictureClip c;
    c.setPicture(numbered(10, 4));
    EXPECT_EQ(allColours(clip(c, 2, 1, 3, 2, 3, 2)), (std::vector<Colour>{1002, 1003, 1004, 2002, 2003, 2004}));
    // Halved: the pixel under each centre; doubled: each pixel twice.
    EXPECT_EQ(allColours(clip(c, 0, 0, 10, 4, 5, 2)),
              (std::vector<Colour>{1001, 1003, 1005, 1007, 1009, 3001, 3003, 3005, 3007, 3009}));
    EXPECT_EQ(allColours(clip(c, 8, 3, 2, 1, 4, 2)),
              (std::vector<Colour>{3008, 3008, 3009, 3009, 3008, 3008, 3009, 3009}));
    for (const auto& bad :
         {std::vector<short>{9, 0, 2, 1, 2, 1}, {0, 0, 0, 1, 1, 1}, {-1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 1}})
        EXPECT_THROW(clip(c, bad[0], bad[1], bad[2], bad[3], bad[4], bad[5]), morvane::Error);
    EXPECT_THROW(PictureClip().Clip(), morvane::Error);
}

// A strip per segment, as a run clips: a clip that is still held never changes,
// whatever is clipped after it from reused storage.
TEST(PictureClip, HeldClipsNeverChange) {
    PictureClip c;
    c.setPicture(numbered(300, 3));
    std::vector<Picture> held;
    std::vector<std::vector<Colour>> expected;
    Picture shown;  // the strip's picture, replaced segment by segment
    for (int segment = 0; segment < 9; ++segment) {
        const auto x = static_cast<short>(segment * 30);
        const auto w = static_cast<short>(segment % 2 ? 30 : 7);
        shown = clip(c, x, static_cast<short>(segment % 3), w, 1, w, 1);
        std::vector<Colour> want;
        for (int k = 0; k < w; ++k) want.push_back(1000 * (segment % 3) + x + k);
        EXPECT_EQ(allColours(shown), want) << "segment " << segment;
        if (segment % 4 == 0) {
            held.push_back(shown);
            expected.push_back(want);
        }
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(allColours(held[i]), expected[i]) << "held clip " << i << " after segment " << segment;
    }
}

}  // namespace
