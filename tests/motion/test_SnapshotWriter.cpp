// The alarm snapshots' writer thread: results come back in order on the
// owner's thread, and nothing asked for is lost when the writer goes.
#include "motion/SnapshotWriter.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Hue steps 40 degrees per seed, so each snapshot number gets its own colour.
QImage picture(int seed) {
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(QColor::fromHsv(seed * 40 % 360, 200, 200));
    return image;
}

struct Snapshots : ::testing::Test {
    TempDir dir;
    // The folder ends in a slash, so folder + n names a file inside it. The same folder goes to
    // write() and appears in the error text.
    QString folder = dir.file(QStringLiteral("sourcejpg/"));
    std::vector<QString> delivered; // "name:error"
    // The thread each callback ran on, in delivery order.
    std::vector<QThread*> threads;

    Snapshots() { QDir().mkpath(folder); }
    // Asks for snapshot n as n.bmp and n.jpg. The callback records n with the error text, which is
    // empty on success.
    void ask(SnapshotWriter& writer, int n) {
        const QString base = folder + QString::number(n);
        writer.write(picture(n), base + QStringLiteral(".bmp"), base + QStringLiteral(".jpg"),
                     folder, [this, n](const QString& error) {
                         delivered.push_back(QString::number(n) + QLatin1Char(':') + error);
                         threads.push_back(QThread::currentThread());
                     });
    }
    // Lists files only, sorted by name, so a folder named 2.jpg is not listed.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

TEST_F(Snapshots, ResultsComeBackInOrderOnTheOwnersThreadFromItsEventLoop) {
    SnapshotWriter writer;
    for (int n = 1; n <= 5; ++n)
        ask(writer, n);
    EXPECT_TRUE(delivered.empty()) << "write() only queues";
    // qWaitFor runs the event loop for up to 10 s, and that loop is where results are delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 5; }, 10000));
    EXPECT_EQ(delivered, (std::vector<QString>{"1:", "2:", "3:", "4:", "5:"}));
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(files(), (QStringList{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}))
        << "each JPEG written, each BMP gone";
    EXPECT_EQ(QImage(folder + QStringLiteral("3.jpg")).size(), QSize(320, 240));
}

// The writer goes out of scope with no event loop run. All 20 results must have been delivered,
// and all 20 files written, once it is gone.
TEST_F(Snapshots, WhatWasAskedForIsWrittenAndDeliveredBeforeTheWriterGoes) {
    {
        SnapshotWriter writer;
        for (int n = 1; n <= 20; ++n)
            ask(writer, n);
    } // no event loop ran
    ASSERT_EQ(delivered.size(), 20u);
    EXPECT_EQ(delivered.back(), QStringLiteral("20:"));
    EXPECT_EQ(files().size(), 20);
}

TEST_F(Snapshots, AFailureLeavesNoFileAndTheNextSnapshotsGoOn) {
    SnapshotWriter writer;
    // With a folder named 2.jpg, encoding snapshot 2 must fail with an error naming the folder,
    // and must leave no 2.bmp behind.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("2.jpg"))); // a folder in its place
    // A callback that throws (its guard reports it) keeps no later result back.
    bool thrown = false;
    writer.write(picture(9), folder + QStringLiteral("9.bmp"), folder + QStringLiteral("9.jpg"),
                 folder, [&](const QString&) {
                     thrown = true;
                     throw std::runtime_error("the callback's own failure");
                 });
    for (int n = 1; n <= 3; ++n)
        ask(writer, n);
    // finish() lets the callback's exception out, and the results for 1 to 3 must still arrive in
    // order from the event loop.
    EXPECT_THROW(writer.finish(), std::runtime_error);
    EXPECT_TRUE(thrown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }, 10000));
    EXPECT_EQ(delivered[0], QStringLiteral("1:"));
    EXPECT_EQ(delivered[1], QStringLiteral("2:cannot encode the alarm snapshot in ") + folder);
    EXPECT_EQ(delivered[2], QStringLiteral("3:"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("2.bmp")));
}

} // namespace
