// The rebuilding of the index of a recording cut short, on files of the
// program's own writer copied before it closed them (what a kill leaves on
// the disk), read back with libavformat. The repair as the start-up runs it,
// with the database, is tested in tests/monitor/test_RecordingRepair.cpp.
#include "platform/avi/AviIndexRepair.h"
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureDevice.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

constexpr int kFrames = 6;

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The sizes of the video packets libavformat reads from the file.
std::vector<int> videoPackets(const QString& path) {
    std::vector<int> sizes;
    AVFormatContext* format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return sizes;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                packet->size > 0)
                sizes.push_back(packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return sizes;
}

// An msvc recording of kFrames small pictures as a kill leaves it: every
// frame in the file, no index.
QByteArray killedRecording(const TempDir& dir) {
    const QString finished = dir.file(QStringLiteral("finished.avi"));
    const QString copy = dir.file(QStringLiteral("killed.avi"));
    FfmpegAviWriter writer;
    writer.create(finished, QStringLiteral("msvc"));
    for (int i = 0; i < kFrames; ++i) {
        QImage picture(24, 16, QImage::Format_RGB888);
        picture.fill(QColor(90, 100, 110));
        QPainter(&picture).fillRect(i * 3, 6, 5, 5, QColor(250, 200, 50));
        writer.append(CapturedFrame{picture, i * 100'000, 10.0});
    }
    writer.drain();
    EXPECT_TRUE(QFile::copy(finished, copy));
    writer.close();
    return bytesOf(copy);
}

struct AviIndexRepairTest : ::testing::Test {
    AviIndexRepairTest() { av_log_set_level(AV_LOG_QUIET); }
    TempDir dir;
    QString path = dir.file(QStringLiteral("240601085958.avi"));
};

TEST_F(AviIndexRepairTest, AKilledRecordingGetsItsIndexWithEveryFrame) {
    const QByteArray killed = killedRecording(dir);
    writeBytes(path, killed);
    ASSERT_FALSE(AviIndexRepair::isFinished(path));

    EXPECT_EQ(AviIndexRepair::rebuildIndex(path), kFrames);
    EXPECT_TRUE(AviIndexRepair::isFinished(path));
    const std::vector<int> frames = videoPackets(path);
    EXPECT_EQ(frames.size(), size_t{kFrames});
    EXPECT_EQ(videoPackets(dir.file(QStringLiteral("finished.avi"))), frames);
    EXPECT_FALSE(QFileInfo::exists(AviIndexRepair::temporaryPathFor(path)));
}

// A stream header whose compression code and bits per pixel are gone reads
// as uncompressed video of 0 bits per pixel; the muxer used to write every
// frame of it as an empty chunk, and the repair reported them kept.
TEST_F(AviIndexRepairTest, AStreamHeaderWithoutItsCompressionLeavesTheFileAsItWas) {
    QByteArray damaged = killedRecording(dir);
    const qsizetype strf = damaged.indexOf("strf");
    ASSERT_GT(strf, 0);
    ASSERT_EQ(damaged.mid(strf + 8 + 16, 4), QByteArray("MSVC"));
    // biBitCount and biCompression of the BITMAPINFOHEADER.
    damaged.replace(strf + 8 + 14, 6, QByteArray(6, '\0'));
    writeBytes(path, damaged);

    EXPECT_THROW(AviIndexRepair::rebuildIndex(path), RepairError);
    EXPECT_EQ(bytesOf(path), damaged);
    EXPECT_FALSE(QFileInfo::exists(AviIndexRepair::temporaryPathFor(path)));
}

} // namespace
