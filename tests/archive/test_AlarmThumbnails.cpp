// Thumbnail decoding read back from JPEG files written by libjpeg, and the
// worker that decodes them in order.
#include "archive/ThumbnailDecoder.h"
#include "archive/ThumbnailLoader.h"
#include "platform/imaging/JpegWriter.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QSize kBox(150, 150);

QImage quadrants(QSize size) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(0, 0, 255));
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height() / 2, QColor(255, 0, 0));
    p.fillRect(size.width() / 2, size.height() / 2, size.width() - size.width() / 2,
               size.height() - size.height() / 2, QColor(0, 255, 0));
    return image;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

TEST(ThumbnailDecoder, ChoosesTheSmallestScaleThatStillCoversTheThumbnail) {
    const struct {
        QSize full;
        QSize fitted;
        int denominator;
    } cases[] = {
        {{640, 480}, {150, 112}, 4},  // 160 x 120
        {{1280, 720}, {150, 84}, 8},  // 160 x 90
        {{1920, 1080}, {150, 84}, 8}, // 240 x 135
        {{352, 288}, {150, 122}, 2},  // 176 x 144
        {{320, 240}, {150, 112}, 2},  // 160 x 120
        {{290, 200}, {150, 103}, 1},  // 145 x 100 at 1/2 is too narrow
        {{299, 200}, {150, 100}, 2},  // libjpeg rounds 149.5 up to 150
        {{300, 200}, {150, 100}, 2},  // exactly 150 x 100
        {{200, 150}, {150, 112}, 1},  // 100 x 75 is too small
        {{100, 80}, {100, 80}, 1},    // smaller than the box: kept
        {{480, 640}, {112, 150}, 4},  // portrait
        {{4000, 100}, {150, 3}, 8},   // a strip: 500 x 13
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full.width() << "x" << c.full.height());
        EXPECT_EQ(ThumbnailDecoder::fittedSize(c.full, kBox), c.fitted);
        EXPECT_EQ(ThumbnailDecoder::scaleDenominator(c.full, kBox), c.denominator);
    }
}

TEST(ThumbnailDecoder, DecodesAJpegSmallIntoTheBoxKeepingItsPicture) {
    TempDir dir;
    for (QSize size : {QSize(640, 480), QSize(1280, 720), QSize(120, 90), QSize(480, 640)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QString path = dir.file(QStringLiteral("snap.jpg"));
        writeJpeg(quadrants(size), path);
        const QImage thumb = ThumbnailDecoder::decode(path, kBox);
        ASSERT_FALSE(thumb.isNull());
        EXPECT_EQ(thumb.size(), ThumbnailDecoder::fittedSize(size, kBox));
        const int w = thumb.width(), h = thumb.height();
        EXPECT_TRUE(near(thumb.pixelColor(w / 4, h / 4), Qt::red));
        EXPECT_TRUE(near(thumb.pixelColor(3 * w / 4, 3 * h / 4), Qt::green));
        EXPECT_TRUE(near(thumb.pixelColor(3 * w / 4, h / 4), Qt::blue));

        const QImage full = ThumbnailDecoder::decodeFullSize(path);
        EXPECT_EQ(full.size(), size);
    }
}

TEST(ThumbnailDecoder, OtherPicturesAreReadAndAnythingElseGivesNoThumbnail) {
    TempDir dir;
    // A PNG under a .jpg name still makes a thumbnail.
    const QString png = dir.file(QStringLiteral("png.jpg"));
    ASSERT_TRUE(quadrants(QSize(600, 300)).save(png, "PNG"));
    EXPECT_EQ(ThumbnailDecoder::decode(png, kBox).size(), QSize(150, 75));

    // A cut-off JPEG, text, an empty file, a folder, a pipe, nothing at all.
    const QString cut = dir.file(QStringLiteral("cut.jpg"));
    writeJpeg(quadrants(QSize(640, 480)), cut);
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(300);
    }
    const QString text = dir.file(QStringLiteral("text.jpg"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString empty = dir.file(QStringLiteral("empty.jpg"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString folder = dir.file(QStringLiteral("folder.jpg"));
    QDir().mkdir(folder);
    const QString pipe = dir.file(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

    for (const QString& path : {text, empty, folder, pipe, dir.file(QStringLiteral("none.jpg"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(ThumbnailDecoder::decode(path, kBox).isNull());
        EXPECT_TRUE(ThumbnailDecoder::decodeFullSize(path).isNull());
    }
    // A damaged file gives what can be read of it or nothing, never a crash.
    const QImage partial = ThumbnailDecoder::decode(cut, kBox);
    EXPECT_TRUE(partial.isNull() || partial.size() == QSize(150, 112));
}

TEST(ThumbnailLoader, AnswersEveryJobInOrderAndDropsAReplacedBatch) {
    TempDir dir;
    const QString big = dir.file(QStringLiteral("big.jpg"));
    const QString small = dir.file(QStringLiteral("small.jpg"));
    writeJpeg(quadrants(QSize(1280, 720)), big);
    writeJpeg(quadrants(QSize(100, 60)), small);

    ThumbnailLoader loader(kBox);
    std::vector<std::pair<int, QSize>> got;
    int finished = 0;
    QObject::connect(
        &loader, &ThumbnailLoader::thumbnailReady,
        [&](int position, const QImage& image) { got.emplace_back(position, image.size()); });
    QObject::connect(&loader, &ThumbnailLoader::finished, [&] { ++finished; });

    std::vector<ThumbnailLoader::Job> first;
    for (int i = 0; i < 200; ++i)
        first.push_back({i, big});
    loader.load(first);
    // Let part of the first batch through, then replace it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 10000));
    got.clear();
    loader.load({{0, small}, {1, dir.file(QStringLiteral("missing.jpg"))}, {2, small}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    QTest::qWait(20); // anything of the first batch still on its way is dropped

    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(0, QSize(100, 60)));
    EXPECT_EQ(got[1], std::make_pair(1, QSize(0, 0))) << "a file that is not there: a null picture";
    EXPECT_EQ(got[2], std::make_pair(2, QSize(100, 60)));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(loader.busy());

    // An empty batch finishes at once; a cancelled one says nothing more.
    loader.load({});
    EXPECT_EQ(finished, 2);
    loader.load(first);
    loader.cancel();
    QTest::qWait(50);
    EXPECT_EQ(finished, 2);
}

} // namespace
