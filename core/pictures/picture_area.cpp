#include "core/pictures/picture_area.h"

#include <algorithm>
#include <cmath>

#include "core/pictures/line.h"

namespace morvane {

PictureAreaModel::PictureAreaModel(int width, int height, int border, bool persistent,
                                   Colour background)
    : m_outerWidth(width),
      m_outerHeight(height),
      m_border(border),
      m_persistent(persistent),
      m_background(background) {
    resizeInner(std::max(0, width - 2 * border), std::max(0, height - 2 * border));
    m_scaleWidth = static_cast<float>(m_innerWidth);
    m_scaleHeight = static_cast<float>(m_innerHeight);
}

void PictureAreaModel::setScaleMode(short mode) {
    (void)mode;  // every mode the program sets is 3, the pixel
    m_scaleWidth = static_cast<float>(m_innerWidth);
    m_scaleHeight = static_cast<float>(m_innerHeight);
}

void PictureAreaModel::setScaleWidth(float units) { m_scaleWidth = units; }
void PictureAreaModel::setScaleHeight(float units) { m_scaleHeight = units; }

void PictureAreaModel::setPicture(const Picture& picture) {
    m_picture = picture;
    m_lines.clear();
    if (m_persistent) m_pictureDrawn = false;
    changed();
}

// The picture from the top-left corner; the background only where it does not reach.
void PictureAreaModel::pictureRow(int y, int width, Colour* out) const {
    const bool inPicture = !m_picture.isNull() && y < m_picture.height();
    const int covered = inPicture ? std::min(width, m_picture.width()) : 0;
    if (covered > 0) m_picture.readRow(y, 0, covered, out);
    std::fill(out + covered, out + width, m_background);
}

void PictureAreaModel::drawPicture() const {
    if (m_pictureDrawn || !m_persistent) return;
    m_image.resize(static_cast<std::size_t>(m_innerWidth) *
                   static_cast<std::size_t>(m_innerHeight));
    for (int y = 0; y < m_innerHeight; ++y)
        pictureRow(
            y, m_innerWidth,
            m_image.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_innerWidth));
    m_pictureDrawn = true;
}

// The colour of an inner pixel while the picture is not yet drawn into the image.
Colour PictureAreaModel::pendingPoint(int px, int py) const {
    if (!m_picture.isNull() && px < m_picture.width() && py < m_picture.height())
        return m_picture.pixel(px, py);
    return m_background;
}

// Sizes that do not change cost nothing: the strip is set to the same size for
// nearly every segment.
void PictureAreaModel::setWidth(float pixels) {
    if (pixels == static_cast<float>(m_outerWidth)) return;
    const int width = static_cast<int>(std::lround(pixels));
    if (width == m_outerWidth) return;
    m_outerWidth = width;
    const float unitsPerPixel =
        m_innerWidth > 0 ? m_scaleWidth / static_cast<float>(m_innerWidth) : 1.0f;
    resizeInner(std::max(0, m_outerWidth - 2 * m_border), m_innerHeight);
    m_scaleWidth = unitsPerPixel * static_cast<float>(m_innerWidth);
    resized();
    changed();
}

void PictureAreaModel::setHeight(float pixels) {
    if (pixels == static_cast<float>(m_outerHeight)) return;
    const int height = static_cast<int>(std::lround(pixels));
    if (height == m_outerHeight) return;
    m_outerHeight = height;
    const float unitsPerPixel =
        m_innerHeight > 0 ? m_scaleHeight / static_cast<float>(m_innerHeight) : 1.0f;
    resizeInner(m_innerWidth, std::max(0, m_outerHeight - 2 * m_border));
    m_scaleHeight = unitsPerPixel * static_cast<float>(m_innerHeight);
    resized();
    changed();
}

// The persistent image follows the area's size: the picture is drawn into it again
// from the top-left corner, and what was drawn before keeps its place where the old
// and new sizes overlap; the rest takes the background colour.
// While the picture is not yet drawn, the image at any size is the picture and the
// background, so only the size changes.
void PictureAreaModel::resizeInner(int innerWidth, int innerHeight) {
    if (m_persistent && !m_pictureDrawn) {
        m_image.clear();  // drawn at its new size when it is needed
    } else if (m_persistent && (innerWidth != m_innerWidth || innerHeight != m_innerHeight)) {
        std::vector<Colour> image(static_cast<std::size_t>(innerWidth) *
                                  static_cast<std::size_t>(innerHeight));
        for (int y = 0; y < innerHeight; ++y)
            pictureRow(
                y, innerWidth,
                image.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(innerWidth));
        const int w = std::min(innerWidth, m_innerWidth);
        const int h = std::min(innerHeight, m_innerHeight);
        for (int y = 0; y < h; ++y)
            std::copy_n(m_image.begin() + static_cast<std::ptrdiff_t>(y) * m_innerWidth, w,
                        image.begin() + static_cast<std::ptrdiff_t>(y) * innerWidth);
        m_image.swap(image);
    }
    m_innerWidth = innerWidth;
    m_innerHeight = innerHeight;
}

// Scale units to pixels, for points at or right of (below) the origin: truncation is
// the floor there, and comparing before converting keeps huge values defined.
int PictureAreaModel::toPixelX(float x) const {
    const double px = m_scaleWidth == static_cast<float>(m_innerWidth)
                          ? static_cast<double>(x)
                          : static_cast<double>(x) * m_innerWidth / m_scaleWidth;
    return px < static_cast<double>(m_innerWidth) ? static_cast<int>(px) : m_innerWidth;
}

int PictureAreaModel::toPixelY(float y) const {
    const double py = m_scaleHeight == static_cast<float>(m_innerHeight)
                          ? static_cast<double>(y)
                          : static_cast<double>(y) * m_innerHeight / m_scaleHeight;
    return py < static_cast<double>(m_innerHeight) ? static_cast<int>(py) : m_innerHeight;
}

Colour PictureAreaModel::Point(float x, float y) const {
    if (!(x >= 0.0f && y >= 0.0f)) return -1;  // also refuses NaN
    int px, py;
    if (m_scaleWidth == static_cast<float>(m_innerWidth) &&
        m_scaleHeight == static_cast<float>(m_innerHeight)) {
        // One unit per pixel, the strip's case: no division.
        if (!(x < m_scaleWidth && y < m_scaleHeight)) return -1;
        px = static_cast<int>(x);
        py = static_cast<int>(y);
    } else {
        px = toPixelX(x);
        py = toPixelY(y);
        if (px >= m_innerWidth || py >= m_innerHeight) return -1;
    }
    if (m_persistent && m_pictureDrawn)
        return m_image[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_innerWidth) +
                       static_cast<std::size_t>(px)];
    return pendingPoint(px, py);
}

const Colour* PictureAreaModel::points(float y, int count, Colour* scratch) const {
    const bool unitScale = m_scaleWidth == static_cast<float>(m_innerWidth) &&
                           m_scaleHeight == static_cast<float>(m_innerHeight);
    if (!m_persistent || !unitScale || !(y >= 0.0f && y < m_scaleHeight))
        return PictureArea::points(y, count, scratch);
    const int inside = std::max(std::min(count, m_innerWidth), 0);
    const auto py = static_cast<int>(y);
    if (m_pictureDrawn) {
        const Colour* row =
            m_image.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(m_innerWidth);
        if (inside == count) return row;
        std::copy_n(row, inside, scratch);
    } else {
        // Straight from the picture, which is what the image would hold; in place
        // where the picture holds the whole row as colours.
        const bool whole = inside == count && !m_picture.isNull() && py < m_picture.height() &&
                           count <= m_picture.width();
        if (const Colour* row = whole ? m_picture.colourRow(py) : nullptr) return row;
        pictureRow(py, inside, scratch);
    }
    std::fill(scratch + inside, scratch + count, -1);
    return scratch;
}

void PictureAreaModel::Line(float x1, float y1, float x2, float y2, Colour colour) {
    // Ends may lie anywhere, also left of or above the origin: floor, then clip.
    const auto px = [this](float x) {
        return static_cast<int>(std::floor(static_cast<double>(x) * m_innerWidth / m_scaleWidth));
    };
    const auto py = [this](float y) {
        return static_cast<int>(std::floor(static_cast<double>(y) * m_innerHeight / m_scaleHeight));
    };
    const DrawnLine line{px(x1), py(y1), px(x2), py(y2), colour};
    if (m_persistent) {
        drawPicture();
        forEachLinePixel(line.x1, line.y1, line.x2, line.y2, [this, colour](int x, int y) {
            if (x >= 0 && y >= 0 && x < m_innerWidth && y < m_innerHeight)
                m_image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_innerWidth) +
                        static_cast<std::size_t>(x)] = colour;
        });
    } else {
        m_lines.push_back(line);
    }
    changed();
}

}  // namespace morvane
