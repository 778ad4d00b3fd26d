/*
 * Checks drawFrameStamp, removeFrameStamp and frameStampText. A stamped frame is compared pixel by
 * pixel with the same text drawn in white at the top left by a QPainter, allowing a gap of at most
 * 3 per colour channel, and it must keep its image format. drawFrameStamp returns the pixels it
 * covered, and removeFrameStamp puts them back so the picture equals its unstamped copy exactly. A
 * one-second change in time must change the stamp, and an empty text or a null image must pass
 * through.
 */
#include "monitor/FrameStamp.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// What a painter on the frame itself draws: the stamp as it always looked.
QImage paintedDirectly(QImage picture, const QString& text) {
    // The picture is taken by value, so the caller's frame stays unstamped; the transparent
    // background mode means only glyph pixels change.
    QPainter p(&picture);
    p.setPen(QColor(255, 255, 255));
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignLeft | Qt::AlignTop, text);
    p.end();
    return picture;
}

TEST(FrameStamp, TheBlendedStampLooksAsAPainterDrawsIt) {
    struct Case {
        const char* name;
        QSize size;
        QColor ground;
    };
    const Case cases[] = {
        {"dark 640x480", {640, 480}, QColor(20, 30, 40)},
        {"mid grey", {320, 240}, QColor(128, 128, 128)},
        {"bright", {320, 240}, QColor(230, 220, 200)},
        {"narrower than the text", {60, 8}, QColor(0, 0, 90)},
    };
    for (const QString& text : {QStringLiteral("2026-12-13 9:05:07"), QStringLiteral("2026-12-14")})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QImage frame(c.size, QImage::Format_RGB888);
            frame.fill(c.ground);
            const QImage expected = paintedDirectly(frame, text);
            drawFrameStamp(frame, text);
            ASSERT_EQ(frame.format(), QImage::Format_RGB888);
            int changed = 0;
            int worst = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    const QColor a = frame.pixelColor(x, y);
                    const QColor b = expected.pixelColor(x, y);
                    // changed counts pixels that differ from the ground, to prove something was
                    // drawn; worst keeps the largest per-channel gap to the painter's result.
                    changed += a != QColor(c.ground);
                    worst =
                        std::max({worst, std::abs(a.red() - b.red()),
                                  std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                }
            EXPECT_GT(changed, 20) << "the stamp is drawn";
            EXPECT_LE(worst, 3) << "and looks as it always did";
        }
}

// The alarm compares unstamped pictures: taking the stamp off gives back
// every pixel as it was, whatever the picture's format and size.
TEST(FrameStamp, RemovingTheStampGivesBackThePictureAsItWas) {
    const QString text = QStringLiteral("2026-12-13 19:05:07");
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32})
        for (const QSize size : {QSize(640, 480), QSize(50, 6)}) {
            SCOPED_TRACE(int(format));
            QImage picture(size, format);
            quint32 seed = 7;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    // A linear congruential step fills the picture with reproducible noise, so a
                    // stamp pixel left behind would be caught; the shift drops the low bits.
                    seed = seed * 1664525u + 1013904223u;
                    picture.setPixel(x, y, seed >> 8);
                }
            const QImage original = picture.copy();
            const QImage under = drawFrameStamp(picture, text);
            // Requiring that the stamp changed the picture keeps the restore check from passing
            // trivially.
            ASSERT_NE(picture, original);
            removeFrameStamp(picture, under);
            EXPECT_EQ(picture, original);
        }
}

TEST(FrameStamp, TheTextChangesWithTheSecond) {
    QImage a(320, 240, QImage::Format_RGB888);
    a.fill(Qt::black);
    QImage b = a.copy();
    drawFrameStamp(a, frameStampText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
    drawFrameStamp(b, frameStampText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6))));
    EXPECT_NE(a, b);
    drawFrameStamp(b, QString()); // nothing to draw
    // A null image must come through still null.
    QImage none;
    drawFrameStamp(none, QStringLiteral("x"));
    EXPECT_TRUE(none.isNull());
}

} // namespace
