#include "core/pictures/picture_clip.h"

#include <string>

#include "core/base/error.h"

namespace morvane {

Picture PictureClip::Clip() const {
    if (m_picture.isNull()) throw Error("picture clip: no picture");
    if (m_clipWidth < 1 || m_clipHeight < 1 || m_stretchX < 1 || m_stretchY < 1 || m_clipX < 0 ||
        m_clipY < 0 || m_clipX + m_clipWidth > Width() || m_clipY + m_clipHeight > Height())
        throw Error("picture clip: invalid clip rectangle " + std::to_string(m_clipX) + "," +
                    std::to_string(m_clipY) + " " + std::to_string(m_clipWidth) + "x" + std::to_string(m_clipHeight) +
                    " of " + std::to_string(Width()) + "x" + std::to_string(Height()));
    const auto outWidth = static_cast<std::size_t>(m_stretchX);
    Colour* colours = m_pool.newPicture(m_stretchX, m_stretchY);
    if (m_stretchX == m_clipWidth && m_stretchY == m_clipHeight) {
        for (int y = 0; y < m_clipHeight; ++y)
            m_picture.readRow(m_clipY + y, m_clipX, m_clipWidth,
                              colours + static_cast<std::size_t>(y) * outWidth);
    } else {
        // Each output pixel takes the source pixel under its centre.
        std::vector<int> sourceX(outWidth);
        for (int i = 0; i < m_stretchX; ++i)
            sourceX[static_cast<std::size_t>(i)] =
                m_clipX + static_cast<int>((2LL * i + 1) * m_clipWidth / (2LL * m_stretchX));
        for (int j = 0; j < m_stretchY; ++j) {
            const int sy = m_clipY + static_cast<int>((2LL * j + 1) * m_clipHeight / (2LL * m_stretchY));
            Colour* out = colours + static_cast<std::size_t>(j) * outWidth;
            for (std::size_t i = 0; i < outWidth; ++i) out[i] = m_picture.pixel(sourceX[i], sy);
        }
    }
    return m_pool.picture();
}

}  // namespace morvane
