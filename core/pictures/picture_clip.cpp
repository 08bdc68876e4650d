#include "core/pictures/picture_clip.h"

#include <string>
#include <vector>

#include "core/base/error.h"

namespace morvane {
namespace {

// A rectangle of a picture stretched to another size, each pixel the source pixel
// under its centre. Its rows are made when they are read, so that a picture nobody
// looks at (the preview of a run without a window) costs nothing.
class StretchedSource final : public PixelSource {
public:
    StretchedSource(Picture source, int x, int y, int width, int height, int stretchX, int stretchY)
        : m_source(std::move(source)),
          m_y(y),
          m_height(height),
          m_stretchY(stretchY),
          m_sourceX(static_cast<std::size_t>(stretchX)) {
        for (int i = 0; i < stretchX; ++i)
            m_sourceX[static_cast<std::size_t>(i)] =
                x + static_cast<int>((2LL * i + 1) * width / (2LL * stretchX));
    }
    int width() const override { return static_cast<int>(m_sourceX.size()); }
    int height() const override { return m_stretchY; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const int sy = m_y + static_cast<int>((2LL * y + 1) * m_height / (2LL * m_stretchY));
        const int first = m_sourceX[static_cast<std::size_t>(x0)];
        const int span = m_sourceX[static_cast<std::size_t>(x0 + n - 1)] - first + 1;
        if (span > 4 * n) {  // a much wider source: the pixels one by one
            for (int i = 0; i < n; ++i)
                out[i] = m_source.pixel(m_sourceX[static_cast<std::size_t>(x0 + i)], sy);
            return;
        }
        if (sy != m_rowY || first != m_rowX || span != m_rowSpan) {
            m_row.resize(static_cast<std::size_t>(span));
            m_source.readRow(sy, first, span, m_row.data());
            m_rowY = sy;
            m_rowX = first;
            m_rowSpan = span;
        }
        for (int i = 0; i < n; ++i)
            out[i] = m_row[static_cast<std::size_t>(m_sourceX[static_cast<std::size_t>(x0 + i)] -
                                                    first)];
    }

private:
    Picture m_source;
    int m_y, m_height, m_stretchY;
    std::vector<int> m_sourceX;  // the source column of each column
    // The source row read last: stretching up reads each one for several rows.
    mutable std::vector<Colour> m_row;
    mutable int m_rowY = -1, m_rowX = -1, m_rowSpan = 0;
};

}  // namespace

Picture PictureClip::Clip() const {
    if (m_picture.isNull()) throw Error("picture clip: no picture");
    if (m_clipWidth < 1 || m_clipHeight < 1 || m_stretchX < 1 || m_stretchY < 1 || m_clipX < 0 ||
        m_clipY < 0 || m_clipX + m_clipWidth > Width() || m_clipY + m_clipHeight > Height())
        throw Error("picture clip: invalid clip rectangle " + std::to_string(m_clipX) + "," +
                    std::to_string(m_clipY) + " " + std::to_string(m_clipWidth) + "x" +
                    std::to_string(m_clipHeight) + " of " + std::to_string(Width()) + "x" +
                    std::to_string(Height()));
    if (m_stretchX != m_clipWidth || m_stretchY != m_clipHeight)
        return Picture(std::make_shared<StretchedSource>(m_picture, m_clipX, m_clipY, m_clipWidth,
                                                         m_clipHeight, m_stretchX, m_stretchY));
    // An exact copy, pixel for pixel (the strip of every segment).
    const auto outWidth = static_cast<std::size_t>(m_stretchX);
    Colour* colours = m_pool.newPicture(m_stretchX, m_stretchY);
    for (int y = 0; y < m_clipHeight; ++y)
        m_picture.readRow(m_clipY + y, m_clipX, m_clipWidth,
                          colours + static_cast<std::size_t>(y) * outWidth);
    return m_pool.picture();
}

}  // namespace morvane
