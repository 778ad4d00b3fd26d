#include "platform/ui/PictureView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include <QPaintEngine>
#include <cstring>

#include <libyuv/convert_argb.h>

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::setBackground(const QColor& colour) {
    setGradientBackground(colour, colour);
}

void PictureView::setGradientBackground(const QColor& top, const QColor& bottom) {
    m_top = top;
    m_bottom = bottom;
    update();
}

void PictureView::setPicture(const QImage& picture) {
    const bool sizeChanged = picture.size() != m_picture.size();
    m_picture = picture;
    if (m_autoFit && sizeChanged)
        fit();
    // A new picture of the same size changes only the pixels under it.
    if (sizeChanged)
        update();
    else
        update(pictureRect().toAlignedRect());
}

void PictureView::clear() {
    m_picture = QImage();
    update();
}

void PictureView::setZoom(double percent) {
    if (percent <= 0)
        return;
    m_zoom = percent;
    update();
}

void PictureView::setAutoFit(bool on) {
    m_autoFit = on;
    if (on)
        fit();
}

void PictureView::fit() {
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return;
    m_zoom = 100.0 *
             std::min(double(width()) / m_picture.width(), double(height()) / m_picture.height());
    update();
}

QRectF PictureView::pictureRect() const {
    const QSizeF size = QSizeF(m_picture.size()) * (m_zoom / 100.0);
    // Centred where it is smaller than the window, from the top-left where
    // it is larger.
    const qreal x = std::max(0.0, (width() - size.width()) / 2);
    const qreal y = std::max(0.0, (height() - size.height()) / 2);
    return QRectF(QPointF(x, y), size);
}

namespace {

bool isOpaque32(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// One target row: the source pixel of each column. AVX2 gathers them where
// the processor has it.
__attribute__((target_clones("avx2", "default"))) void
sampleRow(const quint32* from, const int* columns, quint32* to, int count) {
    for (int x = 0; x < count; ++x)
        to[x] = from[columns[x]];
}

// Samples `source` (32-bit) at the nearest pixel into a 32-bit picture of
// `size` whose top-left pixel is at `origin`, writing only `clip` (in that
// picture's coordinates). Each source row is sampled once; a target row that
// samples the same source row as the one above is a copy of it.
void sampleInto(const QImage& source, const QVector<int>& columns, uchar* origin,
                qsizetype stride, QSize size, const QRect& clip) {
    int lastRow = -1;
    const quint32* lastLine = nullptr;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const int sy = int(qint64(y) * source.height() / size.height());
        auto* line = reinterpret_cast<quint32*>(origin + y * stride) + clip.left();
        if (sy == lastRow) {
            std::memcpy(line, lastLine, size_t(clip.width()) * 4);
            continue;
        }
        sampleRow(reinterpret_cast<const quint32*>(source.constScanLine(sy)),
                  columns.constData() + clip.left(), line, clip.width());
        lastRow = sy;
        lastLine = line;
    }
}

} // namespace

bool PictureView::paintLive(QPainter& painter, const QRect& target, const QRegion& region) {
    if (!m_live || m_smooth || target.isEmpty() || target.width() > width() ||
        target.height() > height())
        return false;
    const QImage::Format format = m_picture.format();
    if (format != QImage::Format_RGB888 && format != QImage::Format_RGB32)
        return false;
    // QImage's RGB888 is libyuv's RAW (R, G, B in memory), its RGB32
    // libyuv's ARGB (B, G, R, A on a little-endian machine): converted once a
    // picture, however often it is painted.
    const QImage* source = &m_picture;
    if (format == QImage::Format_RGB888) {
        if (m_convertedKey != m_picture.cacheKey()) {
            if (m_converted.size() != m_picture.size())
                m_converted = QImage(m_picture.size(), QImage::Format_RGB32);
            libyuv::RAWToARGB(m_picture.constBits(), int(m_picture.bytesPerLine()),
                              m_converted.bits(), int(m_converted.bytesPerLine()),
                              m_picture.width(), m_picture.height());
            m_convertedKey = m_picture.cacheKey();
        }
        source = &m_converted;
    }
    // The source pixel of each target column.
    if (m_columns.size() != target.width() || m_columnsFor != m_picture.width()) {
        m_columns.resize(target.width());
        for (int x = 0; x < target.width(); ++x)
            m_columns[x] = int(qint64(x) * m_picture.width() / target.width());
        m_columnsFor = m_picture.width();
    }

    // The usual raster window paints into an image, its backing store, at a
    // plain offset: the picture is sampled straight into it, without a copy.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform transform = painter.deviceTransform();
    if (engine && engine->type() == QPaintEngine::Raster && device &&
        device->devType() == QInternal::Image && transform.type() <= QTransform::TxTranslate) {
        auto* screen = static_cast<QImage*>(device);
        const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
        const QRect onScreen = target.translated(offset);
        if (isOpaque32(screen->format()) && screen->devicePixelRatio() == 1 &&
            screen->rect().contains(onScreen)) {
            uchar* origin = screen->bits() + onScreen.y() * screen->bytesPerLine() +
                            onScreen.x() * 4;
            for (const QRect& r : region.intersected(target))
                sampleInto(*source, m_columns, origin, screen->bytesPerLine(), target.size(),
                           r.translated(-target.topLeft()));
            return true;
        }
    }

    // Elsewhere (a grab into a pixmap): sampled once into an image of the
    // shown size, then drawn.
    if (m_shownKey != m_picture.cacheKey() || m_shown.size() != target.size()) {
        if (m_shown.size() != target.size())
            m_shown = QImage(target.size(), QImage::Format_RGB32);
        sampleInto(*source, m_columns, m_shown.bits(), m_shown.bytesPerLine(), target.size(),
                   QRect(QPoint(0, 0), target.size()));
        m_shownKey = m_picture.cacheKey();
    }
    painter.drawImage(target.topLeft(), m_shown);
    return true;
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect target = pictureRect().toRect();
    // The background only where the picture does not cover it.
    QRegion background = event->region();
    if (!m_picture.isNull())
        background -= target;
    if (!background.isEmpty()) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        const QBrush brush = m_top == m_bottom ? QBrush(m_top) : QBrush(g);
        for (const QRect& r : background)
            p.fillRect(r, brush);
    }
    if (m_picture.isNull() || paintLive(p, target, event->region()))
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth || (m_zoom < 100 && !m_live));
    p.drawImage(target, m_picture);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_autoFit)
        fit();
}
