#include "window/picture_area_widget.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>

#include "core/pictures/line.h"

namespace morvane {
namespace {

constexpr int kBorder = 2;  // QFrame::WinPanel is always two pixels wide

// One clock and one last-paint time for all picture areas, so that areas changed
// together are painted in the same pass.
QElapsedTimer& paceClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}
qint64 g_lastPaintMs = -PictureAreaWidget::FrameIntervalMs;

// The line from (x1, y1) to (x2, y2), both ends included, clipped to the image: the
// pixels the model's persistent image would take.
void drawLine(QImage& image, int x1, int y1, int x2, int y2, QRgb colour) {
    if (y1 == y2) {  // the progress lines: one span of one scan line
        if (y1 < 0 || y1 >= image.height()) return;
        const int from = std::max(std::min(x1, x2), 0);
        const int to = std::min(std::max(x1, x2), image.width() - 1);
        if (from > to) return;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y1));
        std::fill(line + from, line + to + 1, colour);
        return;
    }
    const QRect bounds = image.rect();
    forEachLinePixel(x1, y1, x2, y2, [&](int x, int y) {
        if (bounds.contains(x, y)) reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
    });
}

}  // namespace

PictureAreaWidget::PictureAreaWidget(int width, int height, bool bordered, bool persistent,
                                     QWidget* parent)
    : QFrame(parent), PictureAreaModel(width, height, bordered ? kBorder : 0, persistent) {
    setFrameStyle(bordered ? QFrame::WinPanel | QFrame::Sunken : QFrame::NoFrame);
    resize(width, height);
    m_changeRect = innerRect();
    m_paceTimer.setSingleShot(true);
    QObject::connect(&m_paceTimer, &QTimer::timeout, this, &PictureAreaWidget::requestPaint);
}

void PictureAreaWidget::setPicture(const Picture& picture) {
    if (!persistent()) {
        // Converted once per picture: the preview is set once per run.
        m_screen = QImage();
        if (!picture.isNull() && innerWidth() > 0 && innerHeight() > 0) {
            m_screen = QImage(innerWidth(), innerHeight(), QImage::Format_ARGB32_Premultiplied);
            m_screen.fill(Qt::transparent);
            const int w = std::min(innerWidth(), picture.width());
            const int h = std::min(innerHeight(), picture.height());
            std::vector<Colour> row(static_cast<std::size_t>(w));
            for (int y = 0; y < h; ++y) {
                picture.readRow(y, 0, w, row.data());
                auto* line = reinterpret_cast<QRgb*>(m_screen.scanLine(y));
                for (int x = 0; x < w; ++x) line[x] = toQRgb(row[static_cast<std::size_t>(x)]);
            }
        }
    }
    PictureAreaModel::setPicture(picture);
}

void PictureAreaWidget::Line(float x1, float y1, float x2, float y2, Colour colour) {
    const std::size_t before = lines().size();
    const QRect inner = innerRect();
    PictureAreaModel::Line(x1, y1, x2, y2, colour);  // persistent: drawn into the model's image
    if (persistent() || lines().size() == before) return;
    const DrawnLine& l = lines().back();
    if (m_screen.isNull()) {
        m_screen = QImage(innerWidth(), innerHeight(), QImage::Format_ARGB32_Premultiplied);
        m_screen.fill(Qt::transparent);
    }
    drawLine(m_screen, l.x1, l.y1, l.x2, l.y2, toQRgb(l.colour));
    m_changeRect = QRect(QPoint(std::min(l.x1, l.x2), std::min(l.y1, l.y2)),
                         QPoint(std::max(l.x1, l.x2), std::max(l.y1, l.y2)))
                       .translated(inner.topLeft())
                       .intersected(inner);
    changed();
}

void PictureAreaWidget::changed() {
    if (m_dirty != m_changeRect) m_dirty |= m_changeRect;
    m_changeRect = innerRect();
    schedulePaint();
}

// A shown strip changes size with nearly every segment of some pictures: the widget
// follows its model's size at the next paint request, so moving the bar costs one
// repaint of the window per frame, not one per segment.
void PictureAreaWidget::resized() {
    if (isVisible()) {
        m_resizePending = true;
        schedulePaint();
    } else {
        applySize();
    }
}

void PictureAreaWidget::applySize() {
    m_resizePending = false;
    if (size() != QSize(outerWidth(), outerHeight())) resize(outerWidth(), outerHeight());
}

// Changes while a paint is requested or timed are shown by that paint, so most
// changes cost neither a clock reading nor a request.
void PictureAreaWidget::schedulePaint() {
    if (m_updatePending || m_paceTimer.isActive()) return;
    const qint64 wait = FrameIntervalMs - (paceClock().elapsed() - g_lastPaintMs);
    if (wait <= 0)
        requestPaint();
    else
        m_paceTimer.start(static_cast<int>(wait));
}

// Also the pace timer's slot: a request that no paint answered has lapsed by then.
void PictureAreaWidget::requestPaint() {
    m_updatePending = false;
    if (m_resizePending) applySize();  // a resize repaints what it needs by itself
    if (m_dirty.isEmpty()) return;
    m_updatePending = true;
    update(m_dirty);
    m_dirty = QRect();
    // A request that no paint answers (the window is covered or not yet exposed)
    // lapses after a few frames, so that changes are never held back for good.
    m_paceTimer.start(4 * FrameIntervalMs);
}

void PictureAreaWidget::paintEvent(QPaintEvent* event) {
    m_updatePending = false;
    g_lastPaintMs = paceClock().elapsed();
    // Changes made after the last request are painted one frame later.
    m_paceTimer.stop();
    if (m_resizePending || !m_dirty.isEmpty()) m_paceTimer.start(FrameIntervalMs);

    QFrame::paintEvent(event);
    const QRect target = event->rect() & innerRect();
    if (target.isEmpty()) return;
    const QRect source = target.translated(-border(), -border());
    QPainter painter(this);
    if (persistent()) {
        // Converted here, at most once a frame, rather than for every segment set.
        QImage shown(source.size(), QImage::Format_RGB32);
        const Colour* image = this->image().data();
        for (int y = 0; y < source.height(); ++y) {
            const Colour* from =
                image + static_cast<std::ptrdiff_t>(source.y() + y) * innerWidth() + source.x();
            auto* to = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < source.width(); ++x) to[x] = toQRgb(from[x]);
        }
        painter.drawImage(target.topLeft(), shown);
    } else if (!m_screen.isNull()) {
        painter.drawImage(target, m_screen, source);
    }
}

}  // namespace morvane
