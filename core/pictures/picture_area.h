#pragma once

// Picture areas: the rectangles of the window that show a picture (the preview and
// the strip). PictureArea is the interface the conversion run works with;
// PictureAreaModel implements it without any widget (it is what the widget in
// window/picture_area_widget.h shows, and what tests hand to the run directly).
//
// Geometry: an area has an outer size in window pixels and a border of `border`
// pixels on each side; its inner size is the outer size less the border. Positions
// given to Point and Line are in the area's scale: with ScaleMode 3 one unit is one
// pixel, and setting ScaleWidth / ScaleHeight makes the inner size that many units.
// The picture is shown from the inner area's top-left corner, cropped to it.

#include <vector>

#include "core/pictures/picture.h"

namespace morvane {

class PictureArea {
public:
    virtual ~PictureArea() = default;

    // Mode 3 (pixels) is the only mode used: the scale becomes one unit per pixel.
    virtual void setScaleMode(short mode) = 0;
    // The inner size in the current scale.
    virtual float ScaleWidth() const = 0;
    virtual float ScaleHeight() const = 0;
    // Makes the inner width (height) `units` units of the scale; units > 0.
    virtual void setScaleWidth(float units) = 0;
    virtual void setScaleHeight(float units) = 0;
    // Shows `picture` from the top-left corner of the inner area, replacing what was shown.
    virtual void setPicture(const Picture& picture) = 0;
    // The outer size, in window pixels.
    virtual void setWidth(float pixels) = 0;
    virtual void setHeight(float pixels) = 0;
    // The colour at (x, y) of the area's persistent image (or of what it shows, when
    // it keeps none), or -1 outside the inner area.
    virtual Colour Point(float x, float y) const = 0;
    // The colours of the points (0, y), (1, y) ... (count - 1, y), exactly as Point
    // gives them: in place where the area holds them as one row (valid until the area
    // changes), else written to scratch[0 ... count - 1]. Returns where they are.
    virtual const Colour* points(float y, int count, Colour* scratch) const {
        for (int k = 0; k < count; ++k) scratch[k] = Point(static_cast<float>(k), y);
        return scratch;
    }
    // Draws a one-pixel line from (x1, y1) to (x2, y2), both ends included.
    virtual void Line(float x1, float y1, float x2, float y2, Colour colour) = 0;
};

class PictureAreaModel : public PictureArea {
public:
    struct DrawnLine {
        int x1, y1, x2, y2;  // inner-area pixels
        Colour colour;
    };

    // An area of outer size `width` × `height` pixels with `border` pixels of border on
    // each side. With `persistent`, the area keeps an image of its own: the picture and
    // lines go into it and Point reads it; without, lines are only drawn on the screen
    // and vanish when the picture is set again.
    PictureAreaModel(int width, int height, int border, bool persistent,
                     Colour background = 0x00F0F0F0);

    void setScaleMode(short mode) override;
    float ScaleWidth() const override { return m_scaleWidth; }
    float ScaleHeight() const override { return m_scaleHeight; }
    void setScaleWidth(float units) override;
    void setScaleHeight(float units) override;
    void setPicture(const Picture& picture) override;
    void setWidth(float pixels) override;
    void setHeight(float pixels) override;
    Colour Point(float x, float y) const override;
    const Colour* points(float y, int count, Colour* scratch) const override;
    void Line(float x1, float y1, float x2, float y2, Colour colour) override;

    int outerWidth() const { return m_outerWidth; }
    int outerHeight() const { return m_outerHeight; }
    int border() const { return m_border; }
    int innerWidth() const { return m_innerWidth; }
    int innerHeight() const { return m_innerHeight; }
    bool persistent() const { return m_persistent; }
    const Picture& picture() const { return m_picture; }
    // Lines drawn on the screen since the picture was last set, in drawing order.
    const std::vector<DrawnLine>& lines() const { return m_lines; }
    // The persistent image, innerWidth × innerHeight colours row by row (empty
    // without persistence).
    const std::vector<Colour>& image() const {
        drawPicture();
        return m_image;
    }

protected:
    // Called after anything visible changed; the widget schedules a repaint.
    virtual void changed() {}
    // Called after the outer size changed; the widget resizes itself.
    virtual void resized() {}

private:
    // The persistent image is drawn from the picture only when it is needed (a line
    // drawn into it, a paint), not each time the picture is set: until then it is
    // the picture from the top-left corner and the background where that does not
    // reach, and Point reads the picture itself.
    void drawPicture() const;
    // Row y of the image as drawn from the picture: its first `width` points into out.
    void pictureRow(int y, int width, Colour* out) const;
    Colour pendingPoint(int px, int py) const;
    void resizeInner(int innerWidth, int innerHeight);
    int toPixelX(float x) const;
    int toPixelY(float y) const;

    int m_outerWidth, m_outerHeight, m_border;
    int m_innerWidth = 0, m_innerHeight = 0;
    bool m_persistent;
    Colour m_background;
    float m_scaleWidth = 0, m_scaleHeight = 0;
    Picture m_picture;
    std::vector<DrawnLine> m_lines;
    mutable std::vector<Colour> m_image;
    // False while the image is still to be drawn from m_picture (and the background);
    // until then it holds no storage.
    mutable bool m_pictureDrawn = false;
};

}  // namespace morvane
