#pragma once

// A picture area on the screen: a QFrame that shows a PictureAreaModel. The model
// holds the state (sizes, scale, picture, persistent image); the widget paints the
// picture from the top-left corner of its contents and, on an area that keeps no
// persistent image, the lines drawn since the picture was set, over the picture.
//
// Repaints are paced: changes are collected into a dirty rectangle and handed to
// Qt at most once per frame interval (shared by all picture areas), plus once more
// after the last change, so a run that changes the areas thousands of times per
// second spends its time converting, not painting. A shown widget takes its model's
// outer size at the same pace (a hidden one at once); the model itself, and so
// Point, always has the size the run set.

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QTimer>

#include "core/pictures/picture_area.h"

namespace morvane {

// A colour as Qt's 0xAARRGGBB, opaque.
inline QRgb toQRgb(Colour c) { return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

class PictureAreaWidget : public QFrame, public PictureAreaModel {
public:
    // Shortest time between two repaints of the picture areas, in milliseconds.
    static constexpr int FrameIntervalMs = 16;

    // `bordered`: the platform's default border, a sunken panel two pixels wide on
    // each side; otherwise none.
    PictureAreaWidget(int width, int height, bool bordered, bool persistent,
                      QWidget* parent = nullptr);

    void setPicture(const Picture& picture) override;
    void Line(float x1, float y1, float x2, float y2, Colour colour) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changed() override;
    void resized() override;

private:
    QRect innerRect() const { return {border(), border(), innerWidth(), innerHeight()}; }
    void schedulePaint();
    void requestPaint();
    void applySize();

    // Without persistence: what the inner area shows, the picture with the lines
    // drawn over it (transparent where the picture does not reach); null while there
    // is neither.
    QImage m_screen;
    // The part of the widget the change in progress affects; the whole inner area
    // unless a change narrows it.
    QRect m_changeRect;
    QRect m_dirty;                 // changed since the last update() request
    bool m_updatePending = false;  // update() requested, paint not yet seen
    bool m_resizePending = false;  // the model's outer size is not yet the widget's
    QTimer m_paceTimer;            // the next request; while one is pending, its lapse
};

}  // namespace morvane
