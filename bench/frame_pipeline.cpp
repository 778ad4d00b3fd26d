// The cost of one recorded frame, measured side by side in one run.
//
// For each size and codec the same frames (the test pattern with camera
// noise) go
//   - through FFmpeg alone: colour conversion and encoding with the
//     recording's encoder settings, one thread ("bare");
//   - through the program's frame path: the capture system posts the frame,
//     the monitoring controller fetches it, burns in the time stamp and hands
//     it to the AVI writer, whose thread converts, encodes and writes it
//     ("pipeline").
// Printed per frame: the user-interface thread's CPU time, the pipeline's
// total CPU time, the bare encoder's CPU time and their ratio, and the frames
// per second the pipeline sustains when frames come as fast as it takes them.
// A plain copy of one frame is printed for scale.
//
// Usage: frame_pipeline [frames]   (default 90 per round, three rounds per case)

#include "BenchCamera.h"
#include "CaptureSystem.h"
#include "Clock.h"
#include "ErrorReport.h"
#include "FfmpegAviWriter.h"
#include "MessageService.h"
#include "PatternDevice.h"
#include "RecordingController.h"
#include "RecordingEncoder.h"
#include "TGlobal.h"
#include "Tdbhouse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

double cpuSeconds(clockid_t which) {
    timespec ts{};
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct SilentMessages final : MessageService {
    void show(const QString& text, Icon, const QString&) override {
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
};

constexpr int kRate = 30;

struct Bare {
    double cpuPerFrame = 0;
};

Bare encodeAlone(const std::vector<QImage>& frames, RecordingCodec codec, int count) {
    const EncoderChoice choice = encoderChoiceFor(codec);
    const int w = frames[0].width();
    const int h = frames[0].height();
    AVCodecContext* enc = nullptr;
    if (openRecordingEncoder(choice, w, h, kRate, &enc) < 0) {
        std::fprintf(stderr, "cannot open the encoder\n");
        std::exit(1);
    }
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, choice.pixelFormat,
                                     choice.scaleFlags, nullptr, nullptr, nullptr);
    AVFrame* pic = av_frame_alloc();
    pic->format = choice.pixelFormat;
    pic->width = w;
    pic->height = h;
    av_frame_get_buffer(pic, 0);
    AVPacket* pkt = av_packet_alloc();
    size_t bytes = 0;
    const double t0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i <= count; ++i) {
        if (i < count) {
            av_frame_make_writable(pic);
            const QImage& img = frames[size_t(i) % frames.size()];
            const uint8_t* src[1] = {img.constBits()};
            const int stride[1] = {int(img.bytesPerLine())};
            sws_scale(sws, src, stride, 0, h, pic->data, pic->linesize);
            pic->pts = i;
            prepareRecordingPicture(enc, pic);
            avcodec_send_frame(enc, pic);
        } else {
            avcodec_send_frame(enc, nullptr);
        }
        while (avcodec_receive_packet(enc, pkt) == 0) {
            bytes += size_t(pkt->size);
            av_packet_unref(pkt);
        }
    }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - t0;
    av_packet_free(&pkt);
    av_frame_free(&pic);
    sws_freeContext(sws);
    avcodec_free_context(&enc);
    (void)bytes;
    return {cpu / count};
}

struct Pipeline {
    double uiPerFrame = 0;
    double cpuPerFrame = 0;
    double fps = 0;
};

Pipeline runPipeline(const std::vector<QImage>& frames, const QString& codec, int count,
                     const QString& dbFile) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("dat"));
    QDir(dir.path()).mkdir(QStringLiteral("avi"));
    QFile::copy(dbFile, dir.filePath(QStringLiteral("dat/dzxcb.mdb")));
    TGlobal global(dir.filePath(QStringLiteral("kelvor")));
    global.strzxylj = dir.filePath(QStringLiteral("avi"));
    global.strgs = codec;
    Tdbhouse db;
    db.open(dir.path() + QLatin1Char('/'));
    SystemClock clock;
    SilentMessages messages;
    ErrorReport errors(clock);
    FfmpegAviWriter writer;
    BenchCamera* device = nullptr;
    CaptureSystem capture([&] {
        CaptureSystem::DeviceList list;
        auto d = std::make_unique<BenchCamera>();
        device = d.get();
        list.push_back(std::move(d));
        return list;
    });
    RecordingController rc(global, db, capture, writer, clock, messages, errors);
    int handled = 0;
    QObject::connect(&rc, &RecordingController::pictureChanged, [&] { ++handled; });
    rc.refillDevices();
    rc.CheckBox4Click(false);
    rc.setCaptureSizeTexts(QString::number(frames[0].width()), QString::number(frames[0].height()));
    rc.pressSpeedButton3();
    handled = 0;

    QElapsedTimer wall;
    wall.start();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double ui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < count; ++i) {
        device->push(frames[size_t(i) % frames.size()], qint64(i) * 1000000 / kRate, kRate);
        while (handled <= i)
            QCoreApplication::processEvents();
    }
    const double ui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
    writer.close(); // waits until every frame is in the file
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double seconds = wall.nsecsElapsed() / 1e9;
    if (!errors.entries().isEmpty())
        std::fprintf(stderr, "error: %s\n", errors.entries()[0].text.toLocal8Bit().constData());
    rc.pressSpeedButton3();
    return {ui / count, process / count, count / seconds};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 90;
    const QString dbFile = QStringLiteral(KELVOR_DB_FILE);

    std::printf("frame pipeline, %d frames per round, best of 3 rounds, times in ms per frame\n",
                count);
    std::printf("%-10s %-5s %8s %10s %10s %8s %8s %8s\n", "size", "codec", "copy", "UI thread",
                "pipeline", "bare", "ratio", "fps");
    const QSize sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
    for (const QSize size : sizes) {
        PatternDevice pattern(QStringLiteral("pattern"), PatternDevice::Options{});
        pattern.open();
        pattern.setFormat(size.width(), size.height());
        std::vector<QImage> frames;
        for (int i = 0; i < 30; ++i)
            frames.push_back(pattern.renderFrame(i, i / 30.0));

        // A plain copy of one frame, for scale.
        QImage target(size, QImage::Format_RGB888);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 50; ++i)
            std::memcpy(target.bits(), frames[size_t(i) % frames.size()].constBits(),
                        size_t(target.sizeInBytes()));
        const double copyMs = t.nsecsElapsed() / 1e6 / 50;

        for (const auto& [code, codec] : {std::pair{"msvc", RecordingCodec::Msvideo1},
                                          std::pair{"Xvid", RecordingCodec::Xvid}}) {
            // The two sides take turns, three rounds each, and each counts its
            // best round: this machine's speed wanders from run to run, and
            // warming up must favour neither side.
            Bare bare{1e9};
            Pipeline p{1e9, 1e9, 0};
            for (int round = 0; round < 3; ++round) {
                bare.cpuPerFrame =
                    std::min(bare.cpuPerFrame, encodeAlone(frames, codec, count).cpuPerFrame);
                const Pipeline r = runPipeline(frames, QString::fromLatin1(code), count, dbFile);
                p.uiPerFrame = std::min(p.uiPerFrame, r.uiPerFrame);
                p.cpuPerFrame = std::min(p.cpuPerFrame, r.cpuPerFrame);
                p.fps = std::max(p.fps, r.fps);
            }
            std::printf("%4dx%-5d %-5s %8.2f %10.2f %10.2f %8.2f %8.2f %8.1f\n", size.width(),
                        size.height(), code, copyMs, p.uiPerFrame * 1e3, p.cpuPerFrame * 1e3,
                        bare.cpuPerFrame * 1e3, p.cpuPerFrame / bare.cpuPerFrame, p.fps);
            std::fflush(stdout);
        }
    }
    std::printf("targets: ratio <= 1.2; UI thread < 3 ms at 1920x1080; fps >= 30 for Xvid at "
                "1280x720 and msvc at 640x480\n");
    return 0;
}
