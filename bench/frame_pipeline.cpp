// The cost of one recorded frame, measured side by side in one run.
//
// First, our msvideo1 encoder against FFmpeg's on the same 640x480 frames of
// the test pattern (still with camera noise of 3 and 8 levels, a walking
// figure, and key frames only): CPU time per frame (FFmpeg's includes the
// swscale conversion to RGB555 it needs), bytes per frame, PSNR of FFmpeg's
// decoding against the original frames, and the ratios.
//
// Then for each size and codec the same frames (the test pattern with camera
// noise) go
//   - through the recording encoder alone: colour conversion and encoding
//     with the recording's settings, one thread ("bare");
//   - through the program's frame path: the capture system posts the frame,
//     the monitoring controller fetches it, burns in the time stamp and hands
//     it to the AVI writer, whose thread converts, encodes and writes it
//     ("pipeline").
// Printed per frame: the user-interface thread's CPU time, the pipeline's
// total CPU time, the bare encoder's CPU time and their ratio, and the frames
// per second the pipeline sustains when frames come as fast as it takes them.
// A plain copy of one frame is printed for scale.
//
// Usage: frame_pipeline [--msvideo1] [frames]   (default 90 per round, three
// rounds per case; --msvideo1 runs only the encoder comparison)

#include "BenchCamera.h"
#include "monitor/RecordingController.h"
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/avi/Msvideo1Encoder.h"
#include "platform/avi/RecordingEncoder.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/capture/PatternDevice.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/MessageService.h"
#include "settings/TGlobal.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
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
    double bytesPerFrame = 0;
};

// The writer thread's work without the writer: colour conversion and encoding
// with the recording's encoder and settings, one thread.
Bare encodeAlone(const std::vector<QImage>& frames, RecordingCodec codec, int count) {
    const int interval = codec == RecordingCodec::Xvid
                             ? FfmpegAviWriter::kXvidKeyInterval
                             : FfmpegAviWriter::kMsvideo1KeySeconds * kRate;
    const std::unique_ptr<RecordingEncoder> encoder =
        RecordingEncoder::open({codec, frames[0].width(), frames[0].height(), kRate, interval});
    size_t bytes = 0;
    const auto sink = [&](const RecordingPacket& packet) {
        bytes += packet.size;
    };
    const double t0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < count; ++i) {
        const QImage& img = frames[size_t(i) % frames.size()];
        encoder->encode(img.constBits(), img.bytesPerLine(), i, sink);
    }
    encoder->finish(sink);
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - t0;
    return {cpu / count, double(bytes) / count};
}

// Figures of one msvideo1 encoder over a sequence of frames.
struct Msvideo1Figures {
    double msPerFrame = 1e9; // colour conversion and encoding, CPU time
    double bytesPerFrame = 0;
    double psnr = 0; // of the decoded frames against the originals, all samples
    int keyFrames = 0;
};

// Decodes msvideo1 packets with FFmpeg's decoder and sums the squared error
// of the decoded pictures against the originals.
double decodedPsnr(const std::vector<std::vector<uint8_t>>& packets,
                   const std::vector<QImage>& originals) {
    const int w = originals[0].width();
    const int h = originals[0].height();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MSVIDEO1);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    dec->width = w;
    dec->height = h;
    dec->bits_per_coded_sample = 16;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        av_new_packet(pkt, int(packets[i].size()));
        std::memcpy(pkt->data, packets[i].data(), packets[i].size());
        if (avcodec_send_packet(dec, pkt) < 0 || avcodec_receive_frame(dec, frame) < 0) {
            std::fprintf(stderr, "msvideo1 decoding failed at frame %zu\n", i);
            std::exit(1);
        }
        av_packet_unref(pkt);
        const QImage& original = originals[i % originals.size()];
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = frame->data[0] + y * frame->linesize[0];
            const uchar* ref = original.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const unsigned word = in[2 * x] | unsigned(in[2 * x + 1]) << 8;
                for (int c = 0; c < 3; ++c) {
                    const unsigned level = word >> (10 - 5 * c) & 31;
                    const double d = double(level << 3 | level >> 2) - ref[3 * x + c];
                    sum += d * d;
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    const double mse = sum / (double(packets.size()) * w * h * 3);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// FFmpeg's msvideo1 encoder: RGB24 to RGB555 through swscale, then the
// encoder with a key frame every `keyInterval` frames.
Msvideo1Figures ffmpegMsvideo1(const std::vector<QImage>& frames, int count, int keyInterval) {
    const int w = frames[0].width();
    const int h = frames[0].height();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MSVIDEO1);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_RGB555LE;
    enc->time_base = AVRational{1, kRate};
    enc->keyint_min = keyInterval - 1; // it counts the frames between key frames
    enc->thread_count = 1;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        std::fprintf(stderr, "cannot open FFmpeg's msvideo1 encoder\n");
        std::exit(1);
    }
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_RGB555LE,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* pic = av_frame_alloc();
    pic->format = AV_PIX_FMT_RGB555LE;
    pic->width = w;
    pic->height = h;
    av_frame_get_buffer(pic, 0);
    AVPacket* pkt = av_packet_alloc();
    std::vector<std::vector<uint8_t>> packets;
    Msvideo1Figures f;
    double cpu = 0;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        av_frame_make_writable(pic);
        const QImage& img = frames[size_t(i) % frames.size()];
        const uint8_t* src[1] = {img.constBits()};
        const int stride[1] = {int(img.bytesPerLine())};
        sws_scale(sws, src, stride, 0, h, pic->data, pic->linesize);
        pic->pts = i;
        avcodec_send_frame(enc, pic);
        while (avcodec_receive_packet(enc, pkt) == 0) {
            cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
            bytes += size_t(pkt->size);
            f.keyFrames += (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
            packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&pic);
    sws_freeContext(sws);
    avcodec_free_context(&enc);
    f.msPerFrame = cpu * 1e3 / count;
    f.bytesPerFrame = double(bytes) / count;
    f.psnr = decodedPsnr(packets, frames);
    return f;
}

// Our msvideo1 encoder, straight from the RGB24 frames.
Msvideo1Figures ourMsvideo1(const std::vector<QImage>& frames, int count, int keyInterval) {
    Msvideo1Encoder encoder(frames[0].width(), frames[0].height(), keyInterval);
    std::vector<std::vector<uint8_t>> packets;
    Msvideo1Figures f;
    double cpu = 0;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QImage& img = frames[size_t(i) % frames.size()];
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const Msvideo1Encoder::Packet packet = encoder.encode(img.constBits(), img.bytesPerLine());
        cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        bytes += packet.size;
        f.keyFrames += packet.key ? 1 : 0;
        packets.emplace_back(packet.data, packet.data + packet.size);
    }
    f.msPerFrame = cpu * 1e3 / count;
    f.bytesPerFrame = double(bytes) / count;
    f.psnr = decodedPsnr(packets, frames);
    return f;
}

void compareMsvideo1(int count) {
    std::printf("msvideo1 at 640x480, %d frames, best of 3 rounds\n", count);
    std::printf("%-22s %-7s %8s %10s %8s %5s\n", "scene", "encoder", "ms/frame", "bytes/frame",
                "PSNR dB", "keys");
    struct Scene {
        const char* name;
        PatternDevice::Options options;
        double start; // seconds into the pattern
        int keyInterval;
    };
    const Scene scenes[] = {
        {"still, noise 3", PatternDevice::Options{3, 30, 1000, 0, 0, {}}, 0, 30},
        {"still, noise 8", PatternDevice::Options{8, 30, 1000, 0, 0, {}}, 0, 30},
        {"walking figure", PatternDevice::Options{3, 30, 100, 6, 0, {}}, 100, 30},
        {"still, only key frames", PatternDevice::Options{3, 30, 1000, 0, 0, {}}, 0, 1},
    };
    for (const Scene& scene : scenes) {
        PatternDevice pattern(QStringLiteral("pattern"), scene.options);
        std::vector<QImage> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(pattern.renderFrame(i, scene.start + i / double(kRate)));
        Msvideo1Figures theirs;
        Msvideo1Figures ours;
        for (int round = 0; round < 3; ++round) {
            const Msvideo1Figures t = ffmpegMsvideo1(frames, count, scene.keyInterval);
            const Msvideo1Figures o = ourMsvideo1(frames, count, scene.keyInterval);
            t.msPerFrame < theirs.msPerFrame ? theirs = t : theirs;
            o.msPerFrame < ours.msPerFrame ? ours = o : ours;
        }
        for (const auto& [name, f] : {std::pair{"FFmpeg", theirs}, std::pair{"ours", ours}})
            std::printf("%-22s %-7s %8.2f %10.0f %8.2f %5d\n", scene.name, name, f.msPerFrame,
                        f.bytesPerFrame, f.psnr, f.keyFrames);
        std::printf("%-22s ratios: time %.3f, size %.3f, PSNR %+.2f dB\n", scene.name,
                    ours.msPerFrame / theirs.msPerFrame, ours.bytesPerFrame / theirs.bytesPerFrame,
                    ours.psnr - theirs.psnr);
        std::fflush(stdout);
    }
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
    RowWriter rowWriter(db, errors);
    FfmpegAviWriter writer;
    BenchCamera* device = nullptr;
    CaptureSystem capture([&] {
        CaptureSystem::DeviceList list;
        auto d = std::make_unique<BenchCamera>();
        device = d.get();
        list.push_back(std::move(d));
        return list;
    });
    RecordingController rc(global, rowWriter, capture, writer, clock, messages, errors);
    int handled = 0;
    QObject::connect(&rc, &RecordingController::pictureChanged, [&] { ++handled; });
    rc.refillDevices();
    rc.setDefaultSize(false);
    rc.setCaptureSizeTexts(QString::number(frames[0].width()), QString::number(frames[0].height()));
    rc.pressMonitoringButton();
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
    rc.pressMonitoringButton();
    return {ui / count, process / count, count / seconds};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool onlyMsvideo1 = argc > 1 && std::strcmp(argv[1], "--msvideo1") == 0;
    const int count = argc > 1 + int(onlyMsvideo1) ? std::atoi(argv[1 + int(onlyMsvideo1)]) : 90;
    compareMsvideo1(count);
    if (onlyMsvideo1)
        return 0;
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
    std::printf("targets: msvideo1 at 640x480 at most 3 ms per frame, no larger than FFmpeg's, "
                "PSNR within 1 dB; pipeline ratio <= 1.2 (msvc's bare encoder is now so cheap "
                "that the UI thread's stamp dominates it); UI thread < 3 ms at 1920x1080; "
                "fps >= 30 for Xvid at 1280x720 and msvc at 640x480\n");
    return 0;
}
