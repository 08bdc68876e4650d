// Picture-area models on their own: the strip's persistent image through the segment
// sequence of a run, and what Point and points read. (The widgets that show them are
// tested in tests/window/picture_area_widget_test.cpp.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/pictures/picture_area.h"
#include "core/pictures/stored_picture.h"
#include "tests/support/strip_segments.h"

namespace {

using morvane::Colour;
using morvane::Picture;
using morvane::PictureAreaModel;

// The strip as the run drives it (tests/support/strip_segments.h).
TEST(PictureAreaStrip, PointGivesEachSegmentWhateverTheSizeBefore) {
    for (const auto& widths : morvane::test::stripSequences()) {
        SCOPED_TRACE(testing::Message() << "first width " << widths[0] << ", " << widths.size() << " segments");
        PictureAreaModel strip(221, 221, 0, true);
        strip.setScaleMode(3);
        for (std::size_t s = 0; s < widths.size(); ++s)
            ASSERT_NO_FATAL_FAILURE(morvane::test::showSegment(strip, widths[s], static_cast<int>(s)));
    }
}

// What Point and points give everywhere, then what the persistent image holds
// once drawn: all three must agree, whether or not the picture was drawn in yet.
void expectPointsMatchImage(const PictureAreaModel& area) {
    const int w = area.innerWidth(), h = area.innerHeight();
    std::vector<Colour> points, rows;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) points.push_back(area.Point(static_cast<float>(x), static_cast<float>(y)));
        std::vector<Colour> scratch(static_cast<std::size_t>(w) + 2);
        const Colour* row = area.points(static_cast<float>(y), w + 2, scratch.data());
        EXPECT_EQ(row[w], -1);
        rows.insert(rows.end(), row, row + w);
        // Within the area, the points may be given in place.
        const Colour* inside = area.points(static_cast<float>(y), w, scratch.data());
        EXPECT_TRUE(std::equal(inside, inside + w, rows.end() - w));
    }
    EXPECT_EQ(points, rows);
    EXPECT_EQ(points, area.image());
}

// The persistent image through pictures, lines and resizes: a line stays until the
// next picture, a resize keeps what lies inside both sizes, and the picture shows
// from the top-left corner over the background.
TEST(PictureAreaStrip, PersistentImageKeepsLinesUntilTheNextPicture) {
    constexpr Colour bg = 0x00F0F0F0, red = 0x0000FF;
    PictureAreaModel area(10, 10, 0, true, bg);
    area.setScaleMode(3);
    const auto at = [&](int x, int y) { return area.Point(static_cast<float>(x), static_cast<float>(y)); };
    const Colour p = 0x123456, q = 0x654321;
    area.setPicture(Picture::fromColours(4, 3, std::vector<Colour>(12, p)));
    EXPECT_EQ(at(3, 2), p);
    EXPECT_EQ(at(4, 2), bg);
    expectPointsMatchImage(area);
    area.Line(0, 5, 9, 5, red);
    area.setWidth(6);
    area.setWidth(12);
    area.setScaleMode(3);
    EXPECT_EQ(at(3, 5), red);
    EXPECT_EQ(at(8, 5), bg);  // outside the narrower size: the line is gone there
    EXPECT_EQ(at(1, 1), p);
    expectPointsMatchImage(area);
    area.setPicture(Picture::fromColours(2, 2, std::vector<Colour>(4, q)));
    area.setWidth(4);  // resized before the picture is drawn in
    area.setHeight(1);
    area.setWidth(12);
    area.setHeight(10);
    area.setScaleMode(3);
    EXPECT_EQ(at(3, 5), bg);
    EXPECT_EQ(at(1, 1), q);
    EXPECT_EQ(at(2, 1), bg);
    expectPointsMatchImage(area);
}

// Before the picture is drawn in, a row it covers in full is handed out in place; a
// picture that is not held as colours is read into the scratch row.
TEST(PictureAreaStrip, PointsComeStraightFromThePicture) {
    PictureAreaModel area(10, 10, 0, true);
    area.setScaleMode(3);
    std::vector<Colour> colours;
    for (int i = 0; i < 12 * 3; ++i) colours.push_back(0x010203 * i);
    const Picture wide = Picture::fromColours(12, 3, colours);
    area.setPicture(wide);
    Colour scratch[10];
    EXPECT_EQ(area.points(1, 10, scratch), wide.colourRow(1));
    morvane::StoredPixels stored("stored", 3, 1, morvane::StoredPixels::Rgb);
    for (int x = 0; x < 3; ++x) {
        std::uint8_t* p = stored.row(0) + 3 * x;
        p[0] = static_cast<std::uint8_t>(10 * x);
        p[1] = 20;
        p[2] = 30;
    }
    area.setPicture(std::move(stored).toPicture());
    const Colour* row = area.points(0, 4, scratch);
    EXPECT_EQ(row, scratch);
    EXPECT_EQ(std::vector<Colour>(row, row + 4),
              (std::vector<Colour>{morvane::makeColour(0, 20, 30), morvane::makeColour(10, 20, 30),
                                   morvane::makeColour(20, 20, 30), 0x00F0F0F0}));
    expectPointsMatchImage(area);
}

}  // namespace
