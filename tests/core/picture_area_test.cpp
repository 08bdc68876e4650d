// Picture areas on their own: the strip's persistent image through the segment
// sequence of a run, lines over the preview, and the pacing of repaints.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>

#include "platform/picture_area_widget.h"
#include "tests/support/qt_environment.h"

namespace {

using morvane::Colour;
using morvane::Picture;
using morvane::PictureArea;
using morvane::PictureAreaModel;
using morvane::PictureAreaWidget;

using morvane::test::processEventsFor;

// A 1-pixel-high picture whose colours differ from segment to segment.
std::vector<Colour> segmentColours(int n, int segment) {
    std::vector<Colour> colours;
    for (int k = 0; k < n; ++k)
        colours.push_back(morvane::makeColour(k % 256, segment, 255 - k % 256));
    return colours;
}

// The strip as the run drives it: each segment is set as the picture, then the area
// takes the segment's size and scale. Whatever the size before, Point must then give
// exactly the segment, and -1 past it.
TEST(PictureAreaStrip, PointGivesEachSegmentWhateverTheSizeBefore) {
    const std::vector<std::vector<int>> sequences = {
        {100, 100, 50, 100, 100,
         50},  // a 250-wide picture: the strip grows back after the short segment
        {1, 1, 1},
        {99, 99},
        {100, 1, 100, 1},
    };
    for (const bool widget : {false, true}) {
        for (const auto& widths : sequences) {
            SCOPED_TRACE(testing::Message() << (widget ? "widget" : "model") << ", first width "
                                            << widths[0] << ", " << widths.size() << " segments");
            std::unique_ptr<PictureAreaModel> strip =
                widget ? std::make_unique<PictureAreaWidget>(221, 221, false, true)
                       : std::make_unique<PictureAreaModel>(221, 221, 0, true);
            strip->setScaleMode(3);
            for (std::size_t s = 0; s < widths.size(); ++s) {
                const int n = widths[s];
                const std::vector<Colour> colours = segmentColours(n, static_cast<int>(s));
                strip->setPicture(Picture::fromColours(n, 1, colours));
                strip->setWidth(static_cast<float>(n));
                strip->setHeight(1);
                strip->setScaleWidth(static_cast<float>(n));
                strip->setScaleHeight(1);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(strip->Point(static_cast<float>(k), 0),
                              colours[static_cast<std::size_t>(k)])
                        << "segment " << s << ", k = " << k;
                EXPECT_EQ(strip->Point(static_cast<float>(n), 0), -1);
                EXPECT_EQ(strip->Point(0, 1), -1);
            }
        }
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
    QImage image(3, 1, QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x) image.setPixel(x, 0, qRgb(10 * x, 20, 30));
    area.setPicture(Picture::fromImage(image));
    const Colour* row = area.points(0, 4, scratch);
    EXPECT_EQ(row, scratch);
    EXPECT_EQ(std::vector<Colour>(row, row + 4),
              (std::vector<Colour>{morvane::makeColour(0, 20, 30), morvane::makeColour(10, 20, 30),
                                   morvane::makeColour(20, 20, 30), 0x00F0F0F0}));
    expectPointsMatchImage(area);
}

// Lines on an area without a persistent image go onto the screen over the picture,
// both ends included, leave the picture (and Point) alone, and vanish when a new
// picture is set.
TEST(PictureAreaPreview, LinesAreDrawnOverThePictureUntilItIsSetAgain) {
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        std::vector<QPoint> pixels;  // inner-area pixels the line covers
    };
    auto span = [](QPoint from, QPoint step, int count) {
        std::vector<QPoint> points;
        for (int i = 0; i < count; ++i) points.push_back(from + i * step);
        return points;
    };
    const Case cases[] = {
        {"progress line", 1, 144.666f, 216, 144.666f, span({1, 144}, {1, 0}, 216)},
        {"top edge", 1, 0, 216, 0, span({1, 0}, {1, 0}, 216)},
        {"vertical", 3, 10, 3, 20, span({3, 10}, {0, 1}, 11)},
        {"diagonal", 0, 0, 9, 9, span({0, 0}, {1, 1}, 10)},
        {"one point", 7, 7, 7, 7, {{7, 7}}},
        {"clipped past the edge", 210, 100, 230, 100, span({210, 100}, {1, 0}, 7)},
    };
    const Colour white = morvane::makeColour(255, 255, 255);
    const Picture picture = Picture::fromColours(217, 217, std::vector<Colour>(217 * 217, white));
    const Colour lineColour = 0x10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureAreaWidget preview(221, 221, true, false);
        preview.setScaleMode(3);
        preview.setPicture(picture);
        preview.Line(c.x1, c.y1, c.x2, c.y2, lineColour);

        const QImage shown =
            preview.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(2, 2, 217, 217);
        const std::set<std::pair<int, int>> expected = [&] {
            std::set<std::pair<int, int>> s;
            for (const QPoint p : c.pixels) s.insert({p.x(), p.y()});
            return s;
        }();
        int mismatches = 0;
        for (int y = 0; y < 217; ++y)
            for (int x = 0; x < 217; ++x) {
                const QRgb want = expected.count({x, y}) ? qRgb(0, 0, 1) : qRgb(255, 255, 255);
                if (shown.pixel(x, y) != want && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(
            preview.Point(static_cast<float>(c.pixels[0].x()), static_cast<float>(c.pixels[0].y())),
            white);

        preview.setPicture(picture);
        EXPECT_TRUE(preview.lines().empty());
        EXPECT_EQ(preview.grab()
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32)
                      .pixel(2 + c.pixels[0].x(), 2 + c.pixels[0].y()),
                  qRgb(255, 255, 255));
    }
}

// Thousands of changes, each followed by an event pump, as in a run: the areas are
// repainted at most about once per frame interval, and once more after the last change.
TEST(PictureAreaPacing, RepaintsAreCoalescedAndTheLastChangeIsShown) {
    struct PaintLog : QObject {
        std::vector<qint64> times;
        QElapsedTimer* clock = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) times.push_back(clock->elapsed());
            return false;
        }
    };
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    window.resize(465, 249);
    auto* preview = new PictureAreaWidget(221, 221, true, false, &window);
    auto* strip = new PictureAreaWidget(221, 221, false, true, &window);
    strip->move(240, 0);
    PaintLog previewPaints, stripPaints;
    previewPaints.clock = stripPaints.clock = &clock;
    preview->installEventFilter(&previewPaints);
    strip->installEventFilter(&stripPaints);
    window.show();
    processEventsFor(50);
    preview->setScaleMode(3);
    strip->setScaleMode(3);
    preview->setPicture(Picture::fromColours(217, 217, std::vector<Colour>(217 * 217, 0x808080)));

    constexpr int kRows = 4000;
    const qint64 start = clock.elapsed();
    previewPaints.times.clear();
    stripPaints.times.clear();
    for (int y = kRows - 1; y >= 0; --y) {
        for (int j = 0; j < 3; ++j) {
            strip->setPicture(Picture::fromColours(100, 1, segmentColours(100, y + j)));
            strip->setWidth(100);
            strip->setHeight(1);
        }
        const auto v = static_cast<float>(217.0 * y / kRows);
        preview->Line(1, v, 216, v, 0x10000);
        QCoreApplication::processEvents();
    }
    const qint64 lastChange = clock.elapsed();
    const qint64 allowed = (lastChange - start) / PictureAreaWidget::FrameIntervalMs + 3;
    EXPECT_LE(static_cast<qint64>(previewPaints.times.size()), allowed);
    EXPECT_LE(static_cast<qint64>(stripPaints.times.size()), allowed);

    processEventsFor(4 * PictureAreaWidget::FrameIntervalMs);
    ASSERT_FALSE(previewPaints.times.empty());
    ASSERT_FALSE(stripPaints.times.empty());
    EXPECT_GE(previewPaints.times.back(), lastChange);
    EXPECT_GE(stripPaints.times.back(), lastChange);
}

}  // namespace
