#include "platform/ui/PictureView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include <QPaintEngine>
#include <cstring>

#include <immintrin.h>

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

// How the shown columns read a source row: the byte offset of each column's
// source pixel, and how many leading columns may load four bytes there (a
// 3-byte pixel at the very end of a row may not).
struct Columns {
    const int* offsets;
    int count;
    int vectorCount;
    bool threeBytes; // QImage's RGB888 (R, G, B in memory), else RGB32
};

// One pixel as the screen's 32-bit 0xffRRGGBB.
inline quint32 pixelAt(const uchar* from, int offset, bool threeBytes) {
    if (!threeBytes)
        return *reinterpret_cast<const quint32*>(from + offset);
    const uchar* p = from + offset;
    return 0xff000000u | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
}

void sampleRowPlain(const uchar* from, const Columns& c, quint32* to) {
    for (int x = 0; x < c.count; ++x)
        to[x] = pixelAt(from, c.offsets[x], c.threeBytes);
}

// The same with AVX2: eight source pixels gathered at once and put into the
// screen's byte order, straight from the camera's RGB888 (no conversion of
// the whole picture first).
__attribute__((target("avx2"))) void sampleRowAvx2(const uchar* from, const Columns& c,
                                                   quint32* to) {
    // Each lane of a 3-byte gather holds R, G, B and the next pixel's R; the
    // shuffle puts its first three bytes into B, G, R order (the fourth is
    // cleared and made opaque below).
    const __m256i order =
        _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128, 2, 1, 0,
                         -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 8 <= c.vectorCount; x += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.offsets + x));
        __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(from), at, 1);
        if (c.threeBytes)
            px = _mm256_shuffle_epi8(px, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_or_si256(px, opaque));
    }
    for (; x < c.count; ++x)
        to[x] = pixelAt(from, c.offsets[x], c.threeBytes);
}

using RowSampler = void (*)(const uchar*, const Columns&, quint32*);

RowSampler rowSampler() {
    static const RowSampler chosen =
        __builtin_cpu_supports("avx2") ? sampleRowAvx2 : sampleRowPlain;
    return chosen;
}

// Samples `source` (RGB888 or 32-bit) at the nearest pixel into a 32-bit
// picture of `size` whose top-left pixel is at `origin`, writing only `clip`
// (in that picture's coordinates). Each source row is sampled once; a target
// row that samples the same source row as the one above is a copy of it.
void sampleInto(const QImage& source, const QVector<int>& offsets, int vectorCount, uchar* origin,
                qsizetype stride, QSize size, const QRect& clip) {
    const RowSampler sample = rowSampler();
    const Columns columns{offsets.constData() + clip.left(), clip.width(),
                          std::clamp(vectorCount - clip.left(), 0, clip.width()),
                          source.format() == QImage::Format_RGB888};
    int lastRow = -1;
    const quint32* lastLine = nullptr;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const int sy = int(qint64(y) * source.height() / size.height());
        auto* line = reinterpret_cast<quint32*>(origin + y * stride) + clip.left();
        if (sy == lastRow) {
            std::memcpy(line, lastLine, size_t(clip.width()) * 4);
            continue;
        }
        sample(source.constScanLine(sy), columns, line);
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
    // The source pixel of each target column, as a byte offset into a row.
    const int pixelBytes = format == QImage::Format_RGB888 ? 3 : 4;
    if (m_columns.size() != target.width() || m_columnsFor != m_picture.width() ||
        m_columnBytes != pixelBytes) {
        const int w = m_picture.width();
        m_columns.resize(target.width());
        m_vectorColumns = 0;
        for (int x = 0; x < target.width(); ++x) {
            const int column = int(qint64(x) * w / target.width());
            m_columns[x] = column * pixelBytes;
            // A four-byte load at a 3-byte pixel reads one byte of the next.
            if (pixelBytes == 4 || column + 1 < w)
                m_vectorColumns = x + 1;
        }
        m_columnsFor = w;
        m_columnBytes = pixelBytes;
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
            uchar* origin =
                screen->bits() + onScreen.y() * screen->bytesPerLine() + onScreen.x() * 4;
            for (const QRect& r : region.intersected(target))
                sampleInto(m_picture, m_columns, m_vectorColumns, origin, screen->bytesPerLine(),
                           target.size(), r.translated(-target.topLeft()));
            return true;
        }
    }

    // Elsewhere (a grab into a pixmap): sampled once into an image of the
    // shown size, then drawn.
    if (m_shownKey != m_picture.cacheKey() || m_shown.size() != target.size()) {
        if (m_shown.size() != target.size())
            m_shown = QImage(target.size(), QImage::Format_RGB32);
        sampleInto(m_picture, m_columns, m_vectorColumns, m_shown.bits(), m_shown.bytesPerLine(),
                   target.size(), QRect(QPoint(0, 0), target.size()));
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
