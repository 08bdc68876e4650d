/*
 * Draws a picture area from cached images: setPicture() copies the visible part of the picture
 * once, Line() adds to a transparent layer, and paintEvent() only puts them together. A persistent
 * area has no use for that layer, since the model's own image is painted instead. changed() and
 * resized() turn the model's state into a repaint request or a new widget size.
 */
#include "platform/picture_area_widget.h"

#include <algorithm>

#include <QPainter>

namespace morvane {
namespace {
constexpr int kBorder = 2;  // a sunken panel: two pixels on each side

// Swaps red and blue and sets full alpha: 0x000000ff (red) becomes 0xffff0000.
QRgb toQRgb(Colour c) { return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
}  // namespace

PictureAreaWidget::PictureAreaWidget(int width, int height, bool bordered, bool persistent,
                                     QWidget* parent)
    : QFrame(parent), PictureAreaModel(width, height, bordered ? kBorder : 0, persistent) {
    if (bordered) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(kBorder / 2);
        setMidLineWidth(0);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setContentsMargins(0, 0, 0, 0);
    resize(width, height);
}

void PictureAreaWidget::setPicture(const Picture& picture) {
    PictureAreaModel::setPicture(picture);
    if (picture.isNull()) {
        m_shown = QImage();
    } else {
        const int w = std::min(innerWidth(), picture.width());
        const int h = std::min(innerHeight(), picture.height());
        m_shown = QImage(w, h, QImage::Format_RGB32);
        std::vector<Colour> row(static_cast<std::size_t>(std::max(w, 1)));
        for (int y = 0; y < h; ++y) {
            picture.readRow(y, 0, w, row.data());
            auto* line = reinterpret_cast<QRgb*>(m_shown.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = toQRgb(row[static_cast<std::size_t>(x)]);
        }
    }
    // Lines drawn over the former picture go with it.
    m_overlay = QImage();
}

void PictureAreaWidget::Line(float x1, float y1, float x2, float y2, Colour colour) {
    PictureAreaModel::Line(x1, y1, x2, y2, colour);
    if (persistent() || lines().empty()) return;
    // True for the first line after setPicture() and after a change of the inner size; in the
    // second case the new layer starts without the earlier lines.
    if (m_overlay.size() != QSize(innerWidth(), innerHeight())) {
        m_overlay = QImage(innerWidth(), innerHeight(), QImage::Format_ARGB32_Premultiplied);
        m_overlay.fill(Qt::transparent);
    }
    // Painted from the model's last entry, not from the arguments, so the layer shows the line as
    // the model recorded it.
    const DrawnLine& l = lines().back();
    QPainter painter(&m_overlay);
    painter.setPen(QPen(QColor::fromRgb(toQRgb(l.colour)), 1));
    painter.drawLine(l.x1, l.y1, l.x2, l.y2);
}

void PictureAreaWidget::changed() { update(); }

void PictureAreaWidget::resized() { resize(outerWidth(), outerHeight()); }

void PictureAreaWidget::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QPoint origin(border(), border());
    if (persistent()) {
        if (innerWidth() > 0 && innerHeight() > 0) {
            // The persistent image is colours row by row; wrap it without copying.
            const auto& image = this->image();
            // Without a stride argument, QImage takes rows of this format as width × 4 bytes,
            // which matches four-byte colours stored without padding.
            QImage view(reinterpret_cast<const uchar*>(image.data()), innerWidth(), innerHeight(),
                        QImage::Format_RGBX8888);
            // 0x00BBGGRR in memory is R, G, B, 0 on a little-endian machine: RGBX8888.
            painter.drawImage(origin, view);
        }
    } else {
        if (!m_shown.isNull()) painter.drawImage(origin, m_shown);
        if (!m_overlay.isNull()) painter.drawImage(origin, m_overlay);
    }
}

}  // namespace morvane
