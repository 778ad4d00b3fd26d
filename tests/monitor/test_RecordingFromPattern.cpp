// A real recording: the test pattern as camera, the FFmpeg writer, the
// monitoring controller; the file is read back with libavformat.
#include "monitor/RecordingController.h"
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/capture/PatternDevice.h"
#include "platform/capture/TestSources.h"
#include "platform/core/ErrorReport.h"
#include "settings/TGlobal.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Counts the frames that reach the writer.
struct CountingWriter final : AviWriter {
    // The real FFmpeg writer does the encoding, and each override forwards to it, so the file on
    // disk is what the program itself produces.
    FfmpegAviWriter real;
    // Incremented only after the real writer has taken the frame, so it can be compared with the
    // number of frames decoded from the file.
    int appended = 0;
    void create(const QString& path, const QString& codec) override { real.create(path, codec); }
    void append(const CapturedFrame& frame) override {
        real.append(frame);
        ++appended;
    }
    void appendPacket(const StreamPacket& packet) override { real.appendPacket(packet); }
    void close() override { real.close(); }
    bool isOpen() const override { return real.isOpen(); }
};

// What libavformat and libavcodec report for the recorded file; every field keeps its default when
// the file cannot be opened.
struct ReadBack {
    AVCodecID codec = AV_CODEC_ID_NONE;
    unsigned tag = 0;
    int width = 0, height = 0;
    int frames = 0;
    double seconds = 0;
    QImage first; // the first decoded picture
};

// Takes the best video stream's parameters, decodes every nonempty packet of that stream, then
// flushes the decoder, counting frames and converting only the first one to RGB.
ReadBack readBack(const QString& path) {
    ReadBack r;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return r;
    avformat_find_stream_info(fmt, nullptr);
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt->streams[si];
    r.codec = st->codecpar->codec_id;
    r.tag = st->codecpar->codec_tag;
    r.width = st->codecpar->width;
    r.height = st->codecpar->height;
    // Duration in time-base units times the time base gives seconds; for instance, 62 units at
    // 1/25 give 2.48 s.
    r.seconds = st->duration * av_q2d(st->time_base);
    const AVCodec* dec = avcodec_find_decoder(r.codec);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Pulls every frame the decoder has ready; it runs after each packet and again after the
    // flush, so frames the decoder held back are still counted.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // The post-increment makes this true only for the first frame, which is converted
            // once; later frames are only counted.
            if (r.frames++ == 0) {
                r.first = QImage(frame->width, frame->height, QImage::Format_RGB888);
                // Input and output sizes match, so SWS_POINT only converts the pixel format into
                // RGB24, the layout of Format_RGB888.
                SwsContext* sws = sws_getContext(frame->width, frame->height,
                                                 static_cast<AVPixelFormat>(frame->format),
                                                 frame->width, frame->height, AV_PIX_FMT_RGB24,
                                                 SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* dst[1] = {r.first.bits()};
                // QImage rows may be padded, so the image's own bytes per line are passed rather
                // than width times three.
                int stride[1] = {static_cast<int>(r.first.bytesPerLine())};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                sws_freeContext(sws);
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        // Empty chunks only repeat the previous picture in time.
        if (pkt->stream_index == si && pkt->size > 0) {
            avcodec_send_packet(ctx, pkt);
            drain();
        }
        av_packet_unref(pkt);
    }
    // A null packet puts the decoder into drain mode, so it releases the frames it still holds.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return r;
}

// Parameterised by the codec name that the test stores in global.strgs.
struct Pattern : ::testing::TestWithParam<const char*> {};

// Records about 2.5 s from the 25 fps pattern, then checks the file's codec, size, frame count,
// duration and burned-in stamp.
TEST_P(Pattern, ARecordingHoldsEveryStampedFrameAndPlaysAsLongAsItWasRecorded) {
    TempDir dir;
    TGlobal global(dir.file(QStringLiteral("kelvor")));
    layOutProgramFolder(dir, {"avi"});
    Tdbhouse db;
    ASSERT_TRUE(db.open(dir.folder()));
    // The recording folder; the camera's own folder is created under it.
    global.strzxylj = dir.file(QStringLiteral("avi"));
    global.strgs = QString::fromUtf8(GetParam());
    SystemClock clock;
    FakeMessageService messages;
    ErrorReport errors(clock);
    RowWriter rowWriter(db, errors);
    CountingWriter writer;
    // The device list comes from the pattern source string, so no real camera is needed.
    CaptureSystem capture([] { return testDevicesFrom(QStringLiteral("pattern:fps=25")); });
    RecordingController rc(global, rowWriter, capture, writer, clock, messages, errors);
    // Devices must be loaded before the button is pressed, so there is a camera to record from.
    rc.refillDevices();

    rc.pressMonitoringButton();
    ASSERT_TRUE(writer.isOpen());
    QElapsedTimer wall;
    wall.start();
    // Timing starts at the first appended frame, not the button press, so device start-up does not
    // count toward the recorded length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.appended > 0; }, 5000));
    const qint64 firstMs = wall.elapsed();
    QTest::qWait(2500);
    rc.pressMonitoringButton();
    // For example, a first frame at 300 ms and a stop at 2850 ms give 2.55 s, which the file's
    // duration must match within 0.5 s.
    const double recorded = (wall.elapsed() - firstMs) / 1000.0;
    ASSERT_FALSE(writer.isOpen());
    EXPECT_TRUE(errors.entries().isEmpty());

    // In the camera's own folder under the recording folder.
    const QString folder = rc.chosenCamera()->recordingFolder();
    EXPECT_EQ(QFileInfo(folder).path(), dir.file(QStringLiteral("avi")));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const ReadBack r = readBack(folder + QLatin1Char('/') + files[0]);
    if (global.strgs == QStringLiteral("msvc")) {
        EXPECT_EQ(r.codec, AV_CODEC_ID_MSVIDEO1);
    } else {
        EXPECT_EQ(r.codec, AV_CODEC_ID_MPEG4);
        EXPECT_EQ(r.tag, MKTAG('X', 'V', 'I', 'D'));
    }
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    // Every frame handed to the writer must decode from the file.
    EXPECT_EQ(r.frames, writer.appended);
    // 2.5 s at 25 fps gives about 62 frames, so 40 leaves room for late or dropped frames.
    EXPECT_GT(writer.appended, 40) << "about 25 frames a second";
    EXPECT_NEAR(r.seconds, recorded, 0.5) << "plays as long as it was recorded";

    // The burned-in stamp: bright pixels in the top-left corner, where the
    // test scene itself is not bright.
    ASSERT_FALSE(r.first.isNull());
    // Counts pixels whose gray value is above 200 in a 120 by 14 box at the top left.
    auto brightInCorner = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 120; ++x)
                n += qGray(img.pixel(x, y)) > 200;
        return n;
    };
    // Renders the same scene without a stamp as the baseline.
    PatternDevice scene(QStringLiteral("scene"), PatternDevice::Options{});
    scene.open();
    scene.setFormat(320, 240);
    const int unstamped = brightInCorner(scene.renderFrame(0, 0));
    // The stamp must add more than 40 bright pixels to the bare scene's count.
    EXPECT_GT(brightInCorner(r.first), unstamped + 40);
}

// Runs the test once per codec: "msvc" expects MS Video 1, and the other value expects MPEG-4 with
// an XVID tag.
INSTANTIATE_TEST_SUITE_P(Codecs, Pattern, ::testing::Values("msvc", "Xvid"));

} // namespace
