#include "platform/capture/FramePool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

// A buffer must never be handed out while any copy of its picture is alive,
// and must come back once the last one is gone, from whatever thread.
TEST(FramePool, ABufferIsUsedAgainOnlyAfterEveryCopyOfItsPictureIsGone) {
    FramePool pool;
    QImage first = pool.take(QSize(640, 480));
    ASSERT_FALSE(first.isNull());
    const uchar* firstBuffer = first.constBits();
    QImage copy = first; // the window keeps showing the frame
    first = QImage();

    const QImage second = pool.take(QSize(640, 480));
    EXPECT_NE(second.constBits(), firstBuffer) << "handed out while a copy was shown";
    EXPECT_EQ(pool.idle(), 0);

    // The last copy goes on another thread, as the recording lets frames go.
    std::thread([held = std::move(copy)]() mutable { held = QImage(); }).join();
    EXPECT_EQ(pool.idle(), 1);
    EXPECT_EQ(pool.take(QSize(640, 480)).constBits(), firstBuffer);
}

TEST(FramePool, PicturesAreOrdinaryRgb888PicturesWrittenInPlace) {
    FramePool pool;
    for (const QSize size : {QSize(640, 480), QSize(161, 121), QSize(1, 1)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QImage picture = pool.take(size);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.format(), QImage::Format_RGB888);
        EXPECT_EQ(picture.size(), size);
        // Rows as QImage lays out its own, so row copies and readers agree.
        EXPECT_EQ(picture.bytesPerLine(), QImage(size, QImage::Format_RGB888).bytesPerLine());
        const uchar* buffer = picture.constBits();
        picture.fill(Qt::white);
        EXPECT_EQ(picture.pixel(size.width() - 1, size.height() - 1), qRgb(255, 255, 255));
        picture.setPixel(0, 0, qRgb(1, 2, 3));
        EXPECT_EQ(picture.constBits(), buffer) << "the picture was copied to be written";
        EXPECT_EQ(picture.pixel(0, 0), qRgb(1, 2, 3));
        // A copy that is changed gets pixels of its own; the frame stays.
        QImage changed = picture;
        changed.setPixel(0, 0, qRgb(9, 9, 9));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(1, 2, 3));
    }
    EXPECT_TRUE(pool.take(QSize()).isNull());
    EXPECT_TRUE(pool.take(QSize(0, 480)).isNull());
}

TEST(FramePool, KeepsFewIdleBuffersAndOnlyOfTheSizeInUse) {
    FramePool pool(2);
    {
        QImage a = pool.take(QSize(320, 240));
        QImage b = pool.take(QSize(320, 240));
        QImage c = pool.take(QSize(320, 240));
    }
    EXPECT_EQ(pool.idle(), 2);

    // A new capture size: the old buffers go, and an old picture that comes
    // back late is not kept.
    QImage old = pool.take(QSize(320, 240));
    EXPECT_EQ(pool.idle(), 1);
    QImage larger = pool.take(QSize(1280, 720));
    EXPECT_EQ(pool.idle(), 0);
    old = QImage();
    EXPECT_EQ(pool.idle(), 0);
    larger = QImage();
    EXPECT_EQ(pool.idle(), 1);
}

TEST(FramePool, PicturesOutliveThePool) {
    QImage picture;
    {
        FramePool pool;
        picture = pool.take(QSize(64, 48));
        picture.fill(Qt::red);
    }
    EXPECT_EQ(picture.pixel(63, 47), qRgb(255, 0, 0));
    picture = QImage(); // gives the buffer back to a pool that is gone
}
