// Motion-JPEG frames decoded straight into a picture.
#include "platform/imaging/JpegReader.h"
#include "platform/imaging/JpegWriter.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A picture with smooth and sharp parts in several colours, as a camera
// gives them.
QImage scene(QSize size) {
    // The RGB888 layout matches the pictures the tests decode into, so psnr can compare rows byte
    // for byte. Red grows with x and green with y while blue stays 96: at x = 320 of 640, red is
    // 320 * 255 / 640 = 127.
    QImage picture(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 96));
    // Two filled rectangles add sharp edges over the gradient; the red one starts at a quarter of
    // the width and height, which is where the first test samples it.
    QPainter p(&picture);
    p.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 3, size.height() / 3),
               QColor(220, 30, 40));
    p.fillRect(QRect(size.width() / 2, size.height() / 2, size.width() / 4, size.height() / 5),
               QColor(20, 40, 200));
    return picture;
}

// Written at quality 95 into a temporary file and read back as bytes before the temporary folder
// goes away at return.
QByteArray jpegOf(const QImage& picture) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("frame.jpg"));
    writeJpeg(picture, path, 95);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Peak signal-to-noise ratio over three bytes per pixel, both pictures RGB888 of equal size; only
// width * 3 bytes of each row count, so row padding is left out. Equal pictures give 99 instead of
// a division by zero; a mean squared error of 25 gives 10 * log10(65025 / 25) ≈ 34.2 dB, just
// above the 33 the tests ask for.
double psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 3; ++i)
            sum += double(p[i] - q[i]) * double(p[i] - q[i]);
    }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool decode(const QByteArray& bytes, QImage& picture) {
    return decodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          size_t(bytes.size()), picture);
}

} // namespace

TEST(JpegReader, DecodesIntoThePictureWhereItLies) {
    // 161 × 93 is a whole number of blocks in neither direction, and its RGB888 rows of 483 bytes
    // are padded to 484.
    for (const QSize size : {QSize(640, 480), QSize(161, 93)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QImage original = scene(size);
        const QByteArray bytes = jpegOf(original);
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(Qt::black);
        // The address is taken before decoding; an equal address afterwards shows the pixels were
        // written into the existing buffer.
        const uchar* buffer = picture.constBits();
        ASSERT_TRUE(decode(bytes, picture));
        EXPECT_EQ(picture.constBits(), buffer) << "decoded into a copy";
        EXPECT_GT(psnr(picture, original), 33.0);
        // Colours in R, G, B order.
        const QColor red = picture.pixelColor(size.width() / 4 + 2, size.height() / 4 + 2);
        // Two pixels inside the red rectangle (220, 30, 40): with red and blue swapped, red would
        // read low here and blue high.
        EXPECT_GT(red.red(), 170);
        EXPECT_LT(red.blue(), 100);
    }
}

TEST(JpegReader, AGreyJpegGivesEqualRedGreenAndBlue) {
    // Each column's grey is x * 4, so column 63 holds 252 and every sample point below expects
    // four times its x.
    QImage grey(64, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(x * 4);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(grey.save(&out, "JPG", 95));
    QImage picture(grey.size(), QImage::Format_RGB888);
    ASSERT_TRUE(decode(bytes, picture));
    for (const QPoint at : {QPoint(0, 0), QPoint(40, 20), QPoint(63, 47)}) {
        const QColor c = picture.pixelColor(at);
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
        EXPECT_NEAR(c.red(), at.x() * 4, 6);
    }
}

// What the capture hands on to FFmpeg instead: nothing is decoded, and a
// picture shared with someone else is never written.
TEST(JpegReader, RefusesWhatItCannotDecodeAtThePicturesSize) {
    // One 160 × 120 JPEG serves the first three cases, each paired with a picture whose size or
    // format differs from it.
    const QByteArray bytes = jpegOf(scene(QSize(160, 120)));
    struct Case {
        const char* what;
        QByteArray data;
        QImage picture;
    };
    const Case cases[] = {
        {"one field of an interlaced frame (half the height)", bytes,
         QImage(160, 240, QImage::Format_RGB888)},
        {"a larger frame", bytes, QImage(80, 60, QImage::Format_RGB888)},
        {"a picture of another layout", bytes, QImage(160, 120, QImage::Format_RGB32)},
        {"no JPEG at all", QByteArray(4000, 'x'), QImage(160, 120, QImage::Format_RGB888)},
        {"cut inside its header", bytes.left(100), QImage(160, 120, QImage::Format_RGB888)},
        {"nothing", QByteArray(), QImage(160, 120, QImage::Format_RGB888)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture = c.picture;
        EXPECT_FALSE(decode(c.data, picture));
    }

    QImage picture(160, 120, QImage::Format_RGB888);
    picture.fill(Qt::green);
    // Assignment shares the pixels through Qt's implicit sharing; the decode must still succeed
    // while shown keeps its green.
    const QImage shown = picture;
    ASSERT_TRUE(decode(bytes, picture));
    EXPECT_EQ(shown.pixelColor(80, 60), QColor(Qt::green)) << "a shared picture was written";
    EXPECT_NE(picture.pixelColor(80, 60), QColor(Qt::green));
}

TEST(JpegReader, AFrameCutShortKeepsTheRowsThatArrived) {
    const QImage original = scene(QSize(320, 240));
    const QByteArray bytes = jpegOf(original);
    QImage picture(original.size(), QImage::Format_RGB888);
    // Half the bytes still decode with true, and the top 40 of 240 rows, which come early in the
    // scan, must match at 33 dB.
    ASSERT_TRUE(decode(bytes.left(bytes.size() / 2), picture));
    EXPECT_GT(psnr(picture.copy(0, 0, 320, 40), original.copy(0, 0, 320, 40)), 33.0);
}
