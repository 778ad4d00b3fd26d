#include "monitor/FrameStamp.h"

#include "platform/core/DateTexts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

QString frameStampText(const QDateTime& now) {
    if (now.time() == QTime(0, 0))
        return dateText(now.date());
    return dateText(now.date()) + QLatin1Char(' ') + timeText(now.time());
}

namespace {

// The stamp's text drawn once in white on transparent: its coverage, which
// every frame of the same second blends in. The text changes once a second,
// so a frame costs a blend of the text's few pixels instead of a painter.
const QImage& stampCoverage(const QString& text) {
    static QString cachedText;
    static QImage coverage;
    if (coverage.isNull() || text != cachedText) {
        // Measured on an image, as the frame's own painter would measure.
        const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        const QFontMetrics metrics(QGuiApplication::font(), &device);
        const QSize size(std::max(1, metrics.horizontalAdvance(text) + 2),
                         std::max(1, metrics.height() + 2));
        coverage = QImage(size, QImage::Format_ARGB32_Premultiplied);
        coverage.fill(Qt::transparent);
        QPainter p(&coverage);
        p.setPen(QColor(255, 255, 255));
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
        p.end();
        cachedText = text;
    }
    return coverage;
}

} // namespace

QImage drawFrameStamp(QImage& picture, const QString& text) {
    if (picture.isNull() || text.isEmpty())
        return {};
    const QImage& coverage = stampCoverage(text);
    const QRect area = QRect(QPoint(0, 0), coverage.size()).intersected(picture.rect());
    QImage under = picture.copy(area);
    if (picture.format() != QImage::Format_RGB888) {
        QPainter p(&picture);
        p.setPen(QColor(255, 255, 255));
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignLeft | Qt::AlignTop,
                   text);
        return under;
    }
    for (int y = 0; y < area.height(); ++y) {
        const auto* cover = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < area.width(); ++x) {
            // White over the pixel by the text's coverage.
            const int a = qAlpha(cover[x]);
            if (a == 0)
                continue;
            uchar* px = row + 3 * x;
            for (int c = 0; c < 3; ++c)
                px[c] = uchar(px[c] + ((255 - px[c]) * a + 127) / 255);
        }
    }
    return under;
}

void removeFrameStamp(QImage& picture, const QImage& under) {
    if (picture.isNull() || under.isNull() || under.format() != picture.format())
        return;
    const QRect area = under.rect().intersected(picture.rect());
    const qsizetype bytes = area.width() * picture.depth() / 8;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(picture.scanLine(y), under.constScanLine(y), size_t(bytes));
}
