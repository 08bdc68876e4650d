/*
 * Composes a picture from one frame and a background colour, span by span as rows are asked for.
 * frameOnBackground decides whether a canvas is needed; readRow then splits each span into
 * background, frame and background, and asks the frame for the middle part only.
 */
#include "core/pictures/readers/frame_canvas.h"

#include <algorithm>
#include <utility>

namespace morvane {
namespace {

class FrameCanvas final : public PixelSource {
public:
    FrameCanvas(int width, int height, Colour background, const FrameArea& area, Picture frame)
        : m_width(width),
          m_height(height),
          m_background(background),
          m_area(area),
          m_frame(std::move(frame)) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const int end = x0 + n;
        const bool inside = y >= m_area.top && y < m_area.top + m_area.height;
        // The columns x0 ... end - 1 that the frame covers: from, to (to excluded).
        const int from = inside ? std::clamp(m_area.left, x0, end) : end;
        // With left 10, width 20, x0 0 and n 15, from is 10 and to is 15: ten background pixels,
        // then the frame's columns 0 to 4. On a row outside the area both equal end, so the first
        // fill covers the span.
        const int to = inside ? std::clamp(m_area.left + m_area.width, from, end) : end;
        std::fill(out, out + (from - x0), m_background);
        // An empty area is stored as all zeros, so no row is inside it and the null frame is not
        // read here.
        if (to > from)
            m_frame.readRow(y - m_area.top, from - m_area.left, to - from, out + (from - x0));
        std::fill(out + (to - x0), out + n, m_background);
    }
    void detachFrom(const std::string& name) const override { m_frame.detachFrom(name); }

private:
    int m_width;
    int m_height;
    Colour m_background;
    FrameArea m_area;
    Picture m_frame;  // null when the area is empty
};

}  // namespace

Picture frameOnBackground(int width, int height, Colour background, const FrameArea& area,
                          Picture frame) {
    const bool empty = area.width <= 0 || area.height <= 0;
    if (!empty && area.left == 0 && area.top == 0 && area.width == width && area.height == height)
        return frame;
    return Picture(std::make_shared<FrameCanvas>(width, height, background,
                                                 empty ? FrameArea{} : area,
                                                 empty ? Picture() : std::move(frame)));
}

}  // namespace morvane
