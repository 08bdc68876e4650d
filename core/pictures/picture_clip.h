#pragma once

// The picture clip: holds a source picture, reports its size and returns a rectangle
// of it scaled to a given size. All sizes are pixels of the source picture and pass as
// 16-bit integers, as the conversion run sets them.

#include "core/pictures/picture.h"

namespace morvane {

class PictureClip {
public:
    // The source picture, held by reference (the Picture handle is shared).
    void setPicture(const Picture& picture) { m_picture = picture; }
    const Picture& picture() const { return m_picture; }

    // Size of the source picture; 0 while no picture is set. Not limited to 16 bits:
    // callers convert and check.
    int Width() const { return m_picture.isNull() ? 0 : m_picture.width(); }
    int Height() const { return m_picture.isNull() ? 0 : m_picture.height(); }

    void setClipX(short v) { m_clipX = v; }
    void setClipY(short v) { m_clipY = v; }
    void setClipWidth(short v) { m_clipWidth = v; }
    void setClipHeight(short v) { m_clipHeight = v; }
    void setStretchX(short v) { m_stretchX = v; }
    void setStretchY(short v) { m_stretchY = v; }
    short ClipX() const { return m_clipX; }
    short ClipY() const { return m_clipY; }
    short ClipWidth() const { return m_clipWidth; }
    short ClipHeight() const { return m_clipHeight; }
    short StretchX() const { return m_stretchX; }
    short StretchY() const { return m_stretchY; }

    // A new picture of StretchX × StretchY pixels holding the clip rectangle of the
    // source. When the stretch size equals the clip size the copy is exact, pixel for
    // pixel; otherwise each output pixel takes the source pixel under its centre
    // (nearest neighbour), worked out when the picture's rows are read (it shares the
    // source). Throws Error when no picture is set, the rectangle does not lie inside
    // the source, or a size is below 1. Clipping again and again (a strip per segment)
    // reuses the storage of clips no longer held; so a PictureClip is not copied, and
    // is used from one thread.
    Picture Clip() const;

private:
    Picture m_picture;
    short m_clipX = 0, m_clipY = 0, m_clipWidth = 0, m_clipHeight = 0;
    short m_stretchX = 0, m_stretchY = 0;
    mutable ColourPicturePool m_pool;
};

}  // namespace morvane
