#pragma once

// A picture area on the screen: a QFrame that shows a PictureAreaModel. The model
// holds the state (sizes, scale, picture, persistent image); the widget paints the
// picture from the top-left corner of its contents, and over it the lines drawn on a
// preview that keeps no persistent image.

#include <QFrame>
#include <QImage>

#include "platform/picture_area.h"

namespace morvane {

class PictureAreaWidget : public QFrame, public PictureAreaModel {
public:
    // `bordered`: the platform's default border (a sunken panel); otherwise none.
    PictureAreaWidget(int width, int height, bool bordered, bool persistent, QWidget* parent = nullptr);

    void setPicture(const Picture& picture) override;
    void Line(float x1, float y1, float x2, float y2, Colour colour) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changed() override;
    void resized() override;

private:
    QImage m_shown;    // the picture as shown, cropped to the inner area
    QImage m_overlay;  // screen lines over the picture (transparent elsewhere)
};

}  // namespace morvane
