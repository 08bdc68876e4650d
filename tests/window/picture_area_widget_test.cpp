// The picture-area widgets: what the screen shows of the strip and the preview, and
// the pacing of repaints while a run changes them thousands of times a second.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPoint>

#include "tests/support/qt_environment.h"
#include "tests/support/strip_segments.h"
#include "window/picture_area_widget.h"

namespace {

using morvane::Colour;
using morvane::Picture;
using morvane::PictureAreaWidget;

using morvane::test::processEventsFor;
using morvane::test::processEventsUntil;
using morvane::test::segmentColours;
using morvane::test::showSegment;
using morvane::test::stripSequences;

// The strip widget as the run drives it (tests/support/strip_segments.h): it follows
// its model's size at the screen's pace, yet Point gives exactly each segment, whatever
// the size before, and -1 past it.
TEST(PictureAreaWidgetStrip, PointGivesEachSegmentWhateverTheSizeBefore) {
    for (const bool shown : {false, true}) {
        for (const auto& widths : stripSequences()) {
            SCOPED_TRACE(testing::Message() << (shown ? "shown" : "hidden") << ", first width " << widths[0] << ", "
                                            << widths.size() << " segments");
            PictureAreaWidget strip(221, 221, false, true);
            if (shown) strip.show();
            strip.setScaleMode(3);
            for (std::size_t s = 0; s < widths.size(); ++s) {
                ASSERT_NO_FATAL_FAILURE(showSegment(strip, widths[s], static_cast<int>(s)));
                QCoreApplication::processEvents();
            }
            // Once the events are handled, the widget has the last segment's size and shows it.
            EXPECT_TRUE(processEventsUntil([&] { return strip.size() == QSize(widths.back(), 1); }));
            EXPECT_EQ(strip.size(), QSize(widths.back(), 1));
            const QImage screen = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const std::vector<Colour> last = segmentColours(widths.back(), static_cast<int>(widths.size() - 1));
            for (int k = 0; k < widths.back(); ++k)
                ASSERT_EQ(screen.pixel(k, 0), morvane::toQRgb(last[static_cast<std::size_t>(k)])) << "k = " << k;
        }
    }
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

        const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(2, 2, 217, 217);
        const std::set<std::pair<int, int>> expected = [&] {
            std::set<std::pair<int, int>> s;
            for (const QPoint p : c.pixels) s.insert({p.x(), p.y()});
            return s;
        }();
        int mismatches = 0;
        for (int y = 0; y < 217; ++y)
            for (int x = 0; x < 217; ++x) {
                const QRgb want = expected.count({x, y}) ? qRgb(0, 0, 1) : qRgb(255, 255, 255);
                if (shown.pixel(x, y) != want && ++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(preview.Point(static_cast<float>(c.pixels[0].x()), static_cast<float>(c.pixels[0].y())), white);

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
    qint64 lastChange = start;
    for (int y = kRows - 1; y >= 0; --y) {
        for (int j = 0; j < 3; ++j) {
            strip->setPicture(Picture::fromColours(100, 1, segmentColours(100, y + j)));
            strip->setWidth(100);
            strip->setHeight(1);
        }
        const auto v = static_cast<float>(217.0 * y / kRows);
        preview->Line(1, v, 216, v, 0x10000);
        lastChange = clock.elapsed();
        QCoreApplication::processEvents();
    }
    const qint64 allowed = (lastChange - start) / PictureAreaWidget::FrameIntervalMs + 3;
    EXPECT_LE(static_cast<qint64>(previewPaints.times.size()), allowed);
    EXPECT_LE(static_cast<qint64>(stripPaints.times.size()), allowed);

    const auto paintedSinceLastChange = [&](const PaintLog& log) {
        return !log.times.empty() && log.times.back() >= lastChange;
    };
    processEventsUntil([&] { return paintedSinceLastChange(previewPaints) && paintedSinceLastChange(stripPaints); });
    ASSERT_FALSE(previewPaints.times.empty());
    ASSERT_FALSE(stripPaints.times.empty());
    EXPECT_GE(previewPaints.times.back(), lastChange);
    EXPECT_GE(stripPaints.times.back(), lastChange);
}

}  // namespace
