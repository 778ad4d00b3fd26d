// The test sources: the KELVOR_TEST_CAMERA syntax, the synthetic pattern
// camera and the looping video file.
#include "platform/capture/FileDevice.h"
#include "platform/capture/PatternDevice.h"
#include "platform/capture/TestSources.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Upper bound for each wait on the streaming thread; QTest::qWaitFor returns as soon as its
// condition holds, so a passing run waits only as long as the frames take.
constexpr int kWaitMs = 10000;

// Collects delivered frames from the streaming thread, and counts any that
// come after the test said the device was closed.
class CollectingSink final : public FrameSink {
public:
    // Runs on the device's streaming thread while the test thread reads, hence the lock; a frame
    // that comes after markClosed() is still stored, so both late() and count() show it.
    void deliver(CapturedFrame&& frame) override {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            ++m_late;
        m_frames.push_back(std::move(frame));
    }
    // A snapshot taken under the lock; the streaming thread may add more frames right after it
    // returns.
    int count() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_frames.size());
    }
    // Returns a copy so the test can inspect frames without holding the lock while delivery goes
    // on.
    std::vector<CapturedFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    // Called by the test just after the device's close() returns; from then on any deliver()
    // counts as late.
    void markClosed() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    int late() const {
        std::lock_guard lock(m_mutex);
        return m_late;
    }
    // Packets are kept apart from frames and are not counted as late after markClosed().
    void deliverPacket(StreamPacket&& packet) override {
        std::lock_guard lock(m_mutex);
        m_packets.push_back(std::move(packet));
    }
    std::vector<StreamPacket> packets() const {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }

private:
    // Mutable so the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::vector<StreamPacket> m_packets;
    std::vector<CapturedFrame> m_frames;
    // Set by markClosed(); read by deliver() to tell a late frame.
    bool m_closed = false;
    int m_late = 0;
};

// The devices' names in the order testDevicesFrom() built them, to compare with an expected list.
QStringList namesOf(const std::vector<std::unique_ptr<CaptureDevice>>& devices) {
    QStringList names;
    for (const auto& d : devices)
        names.append(d->name());
    return names;
}

// BT.601 weights in thousandths over the three bytes at p, with integer truncation: white
// (255,255,255) gives 255000/1000 = 255, and (10,20,30) gives (2990+11740+3420)/1000 = 18.
int luma(const uchar* p) {
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

// Treats every pixel as three bytes, as Format_RGB888 stores them; if `excluded` covers the whole
// image, n stays 0 and the result is 0.0/0.0.
double meanLumaOutside(const QImage& image, const QRect& excluded) {
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (!excluded.contains(x, y)) {
                sum += luma(row + 3 * x);
                ++n;
            }
        }
    }
    return sum / static_cast<double>(n);
}

// The largest difference of any colour byte between two frames outside
// `excluded`; also how many bytes differ at all.
struct Difference {
    // Largest absolute difference of one colour byte, 0 to 255.
    int largest = 0;
    // Counts colour bytes, not pixels, so a 320x240 frame can reach 3 * 76800 = 230400.
    qint64 differing = 0;
};
// Both images must have the same size and three bytes per pixel; rows are read from each through
// its own scan line, so padding at a row's end is never compared.
Difference differenceOutside(const QImage& a, const QImage& b, const QRect& excluded) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            if (excluded.contains(x, y))
                continue;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(ra[3 * x + c] - rb[3 * x + c]);
                d.largest = std::max(d.largest, diff);
                // A true comparison adds 1, a false one 0.
                d.differing += diff != 0;
            }
        }
    }
    return d;
}

// Share of the frame at least 60 grey levels darker than the empty scene,
// the counter aside.
double darkShare(const QImage& frame, const QImage& empty) {
    // The counter changes every frame whatever the figure does, so it is left out.
    const QRect counter = PatternDevice::counterArea(frame.size());
    qint64 dark = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* rf = frame.constScanLine(y);
        const uchar* re = empty.constScanLine(y);
        for (int x = 0; x < frame.width(); ++x)
            dark += !counter.contains(x, y) && luma(re + 3 * x) - luma(rf + 3 * x) >= 60;
    }
    // The denominator is the whole frame, counter included: at 320x240 a share of 0.09 means 6912
    // dark pixels out of 76800.
    return static_cast<double>(dark) / (frame.width() * frame.height());
}

// Opens before setting the size, since setFormat() throws on a closed device; options go through
// the same parser the source syntax uses.
std::unique_ptr<PatternDevice> openPattern(const QString& options, QSize size) {
    auto device = std::make_unique<PatternDevice>(QStringLiteral("pattern"),
                                                  PatternDevice::parseOptions(options));
    device->open();
    device->setFormat(size.width(), size.height());
    return device;
}

// ---------------------------------------------------------------------------
// The KELVOR_TEST_CAMERA syntax

TEST(TestSourceSpec, GivesTheDevicesInOrderAndSkipsWhatItCannotRead) {
    // A source string, the device names it should give in order, and how many problems it should
    // report.
    struct Case {
        const char* sources;
        QStringList names;
        int problems;
    };
    // Empty or separator-only input gives nothing; repeated patterns are numbered from " 2";
    // spaces and case around kind and options are tolerated; a file is named by its base name;
    // each unreadable item gives one problem and is skipped while the others still make devices.
    const Case cases[] = {
        {"", {}, 0},
        {" ; ;", {}, 0},
        {"pattern", {"Kelvor test pattern"}, 0},
        {"pattern:noise=0,fps=10;file:/x.avi",
         {"Kelvor test pattern", "Kelvor test file (x.avi)"},
         0},
        {"file:/videos/hall way.mkv;pattern; Pattern: noise = 1 ;pattern:",
         {"Kelvor test file (hall way.mkv)", "Kelvor test pattern", "Kelvor test pattern 2",
          "Kelvor test pattern 3"},
         0},
        {"pattern:speed=3", {}, 1},
        {"pattern:noise", {}, 1},
        {"pattern:noise=1.5;pattern:fps=0;pattern:interval=0;pattern:duration=-1", {}, 4},
        {"camera;file:;pattern:noise=x;pattern", {"Kelvor test pattern"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        QStringList problems;
        const auto devices = testDevicesFrom(QString::fromUtf8(c.sources), &problems);
        EXPECT_EQ(namesOf(devices), c.names);
        // Joins the problem texts into the failure message, so a wrong count shows what was
        // reported.
        EXPECT_EQ(problems.size(), c.problems) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(TestSourceSpec, ProblemsNameTheItemAndWhatIsWrong) {
    QStringList problems;
    // Two bad items and no good one: the call still returns, with one problem for each.
    testDevicesFrom(QStringLiteral("pattern:speed=3;webcam"), &problems);
    ASSERT_EQ(problems.size(), 2);
    // The problem quotes the item as it was written, options included.
    EXPECT_TRUE(problems[0].contains(QLatin1String("pattern:speed=3")))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QLatin1String("unknown pattern option \"speed\"")));
    EXPECT_TRUE(problems[1].contains(QLatin1String("unknown source \"webcam\"")))
        << problems[1].toStdString();
}

TEST(TestSourceSpec, PatternOptionsTakeFractionsOfSeconds) {
    // Spaces after commas are allowed, values may be fractions or negative, and when a key repeats
    // the later value is kept.
    const PatternDevice::Options o = PatternDevice::parseOptions(
        QStringLiteral("noise=0, fps=12.5,interval=0.5,duration=0.25,bright=-20,noise=7"));
    EXPECT_EQ(o.noise, 7); // the last one wins
    EXPECT_DOUBLE_EQ(o.fps, 12.5);
    EXPECT_DOUBLE_EQ(o.interval, 0.5);
    EXPECT_DOUBLE_EQ(o.duration, 0.25);
    EXPECT_EQ(o.bright, -20);

    // An empty option string gives every default.
    const PatternDevice::Options defaults = PatternDevice::parseOptions(QString());
    EXPECT_EQ(defaults.noise, 3);
    EXPECT_DOUBLE_EQ(defaults.fps, 25);
    EXPECT_DOUBLE_EQ(defaults.interval, 20);
    EXPECT_DOUBLE_EQ(defaults.duration, 4);
    EXPECT_EQ(defaults.bright, 0);
}

TEST(TestSourceSpec, ReadsTheEnvironmentVariable) {
    // qgetenv alone cannot tell an unset variable from an empty one, so both the value and whether
    // it was set are kept for the restore at the end.
    const QByteArray saved = qgetenv("KELVOR_TEST_CAMERA");
    const bool wasSet = qEnvironmentVariableIsSet("KELVOR_TEST_CAMERA");

    qunsetenv("KELVOR_TEST_CAMERA");
    // Unset and empty both yield no devices.
    EXPECT_TRUE(testDevicesFromEnvironment().empty());
    qputenv("KELVOR_TEST_CAMERA", "");
    EXPECT_TRUE(testDevicesFromEnvironment().empty());
    qputenv("KELVOR_TEST_CAMERA", "pattern;pattern:fps=5");
    EXPECT_EQ(namesOf(testDevicesFromEnvironment()),
              QStringList({"Kelvor test pattern", "Kelvor test pattern 2"}));

    // EXPECT failures do not return early, so this restore runs after any failed check above.
    if (wasSet)
        qputenv("KELVOR_TEST_CAMERA", saved);
    else
        qunsetenv("KELVOR_TEST_CAMERA");
}

// ---------------------------------------------------------------------------
// The pattern camera

TEST(PatternDevice, OffersTheUsualSizesAndNeedsToBeOpen) {
    // Default options; nothing works until open() is called.
    PatternDevice device(QStringLiteral("pattern"), {});
    EXPECT_FALSE(device.isOpen());
    EXPECT_THROW(device.formats(), CaptureError);
    device.open();
    device.open(); // twice is fine
    const QList<VideoFormat> formats = device.formats();
    QStringList lines;
    for (const VideoFormat& f : formats)
        lines.append(f.line());
    // Six fixed RGB24 sizes, each a single size whose least and greatest are equal.
    EXPECT_EQ(lines, QStringList({"RGB24 160x120 to 160x120", "RGB24 320x240 to 320x240",
                                  "RGB24 640x480 to 640x480", "RGB24 800x600 to 800x600",
                                  "RGB24 1280x720 to 1280x720", "RGB24 1920x1080 to 1920x1080"}));
    // Right after open() the size is 640x480.
    EXPECT_EQ(device.frameSize(), QSize(640, 480));
    // A zero width is refused rather than clamped.
    EXPECT_THROW(device.setFormat(0, 240), CaptureError);
    device.close();
    EXPECT_FALSE(device.isOpen());
    // After close() the format can no longer be set.
    EXPECT_THROW(device.setFormat(320, 240), CaptureError);
}

TEST(PatternDevice, StreamsFramesOfTheSetSizeUntilClosed) {
    // At 200 frames a second the eight frames awaited take about 40 ms.
    auto device = openPattern(QStringLiteral("fps=200"), QSize(320, 240));
    CollectingSink sink;
    device->start(sink);
    device->start(sink); // already streaming: nothing more
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.count() >= 8; }, kWaitMs));
    // markClosed() comes after close() returns, so only frames delivered once close() is done
    // count as late; late() stays 0 only if close() has stopped delivery before it returns.
    device->close();
    sink.markClosed();
    const int atClose = sink.count();
    // 100 ms is twenty frame periods at 200 fps, time enough for a stray frame to show up.
    QTest::qWait(100);
    EXPECT_EQ(sink.late(), 0);
    EXPECT_EQ(sink.count(), atClose);

    const auto frames = sink.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].image.size(), QSize(320, 240));
        EXPECT_EQ(frames[i].image.format(), QImage::Format_RGB888);
        // Each frame carries the rate given in the options.
        EXPECT_DOUBLE_EQ(frames[i].frameRate, 200);
        if (i > 0) {
            EXPECT_GT(frames[i].timestampUs, frames[i - 1].timestampUs);
        }
    }
    // Consecutive frames carry consecutive counters.
    const QRect counter = PatternDevice::counterArea(QSize(320, 240));
    // At least eight frames were awaited above, so frames[0] and frames[1] exist.
    EXPECT_NE(frames[0].image.copy(counter), frames[1].image.copy(counter));
}

TEST(PatternDevice, CanBeStartedAgainAfterClose) {
    // A new sink and size after close() and open() show streaming can restart with a changed
    // format.
    auto device = openPattern(QStringLiteral("fps=200"), QSize(160, 120));
    CollectingSink first;
    device->start(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count() >= 2; }, kWaitMs));
    device->close();
    device->open();
    device->setFormat(320, 240);
    CollectingSink second;
    device->start(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.count() >= 2; }, kWaitMs));
    device->close();
    // front() exists because at least two frames were awaited.
    EXPECT_EQ(second.frames().front().image.size(), QSize(320, 240));
}

TEST(PatternDevice, CounterSitsInTheBottomRightAndIsTheOnlyChangeWithoutNoise) {
    // The counter must lie inside the frame and in its bottom-right quarter: at 640x480 its left
    // is past 320 and its top past 240.
    for (const QSize size : {QSize(160, 120), QSize(640, 480), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        const QRect counter = PatternDevice::counterArea(size);
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(counter));
        EXPECT_GT(counter.left(), size.width() / 2);
        EXPECT_GT(counter.top(), size.height() / 2);
    }
    auto device = openPattern(QStringLiteral("noise=0"), QSize(320, 240));
    const QRect counter = PatternDevice::counterArea(QSize(320, 240));
    // renderFrame() takes a frame number and a time in seconds and works without streaming; with
    // the default interval of 20 s, the times 0, 0.04 and 10 all come before the figure's first
    // visit.
    const QImage a = device->renderFrame(3, 0.0);
    const QImage b = device->renderFrame(4, 0.04);
    const QImage c = device->renderFrame(1234, 10.0);
    EXPECT_EQ(differenceOutside(a, b, counter).differing, 0);
    EXPECT_EQ(differenceOutside(a, c, counter).differing, 0);
    EXPECT_NE(a.copy(counter), b.copy(counter));
    // The scene is a picture, not a flat fill.
    EXPECT_GT(differenceOutside(a, QImage(a.size(), a.format()), counter).largest, 100);
}

TEST(PatternDevice, NoiseStaysWithinItsAmplitudeAndChangesEveryFrame) {
    const QSize size(320, 240);
    const QRect counter = PatternDevice::counterArea(size);
    // The reference: no noise, frame 0 at time 0, so no figure either.
    const QImage clean = openPattern(QStringLiteral("noise=0"), size)->renderFrame(0, 0);
    for (const int amplitude : {1, 3, 8}) {
        SCOPED_TRACE(amplitude);
        auto noisy = openPattern(QStringLiteral("noise=%1").arg(amplitude), size);
        const QImage f5 = noisy->renderFrame(5, 0.2);
        const QImage f6 = noisy->renderFrame(6, 0.24);
        const Difference d = differenceOutside(f5, clean, counter);
        // Noise must reach exactly ±amplitude somewhere and never go beyond it.
        EXPECT_EQ(d.largest, amplitude);
        // More than half of all colour bytes must differ: 3 * 320 * 240 / 2 = 115200 of 230400.
        EXPECT_GT(d.differing, 3 * size.width() * size.height() / 2);
        // Independent from frame to frame, and the same for the same frame.
        EXPECT_GT(differenceOutside(f5, f6, counter).differing, size.width() * size.height());
        // The same frame number and time give the same noise again, so rendering a frame twice
        // repeats it exactly.
        EXPECT_EQ(noisy->renderFrame(5, 0.2), f5);
    }
}

TEST(PatternDevice, FigureComesAtTheIntervalAndStaysForTheDuration) {
    const QSize size(320, 240);
    // With interval 0.5 and duration 0.2 the figure shows from 0.5 to 0.7 s, from 1.0 to 1.2 s and
    // so on; at 20.6 s it is 0.1 s into the visit that began at 20.5 s, and at time 0 there is
    // none.
    auto device = openPattern(QStringLiteral("noise=0,interval=0.5,duration=0.2"), size);
    const QImage empty = device->renderFrame(0, 0);
    struct Case {
        double time;
        bool present;
    };
    const Case cases[] = {{0.0, false},  {0.45, false}, {0.5, true},  {0.69, true},
                          {0.71, false}, {0.99, false}, {1.05, true}, {20.6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The same frame number everywhere; with noise off only the counter and the figure change,
        // and darkShare() leaves out the counter.
        const QImage frame = device->renderFrame(1, c.time);
        const double share = darkShare(frame, empty);
        // figureArea() is empty exactly when the frame shows no figure.
        EXPECT_EQ(device->figureArea(size, c.time).isEmpty(), !c.present);
        if (c.present) {
            // A figure darkens between 9% and 16% of the frame; without one the share must be
            // exactly 0.
            EXPECT_GE(share, 0.09);
            EXPECT_LE(share, 0.16);
        } else {
            EXPECT_EQ(share, 0);
        }
    }
    // It walks: two moments of one visit put it in different places.
    EXPECT_NE(device->figureArea(size, 0.52), device->figureArea(size, 0.68));
}

TEST(PatternDevice, StreamedFramesShowTheFigureWhenDue) {
    // At 200 fps a 0.05 s cycle is ten frames, six of them in a 0.03 s visit, so the 60 frames
    // awaited span several visits.
    auto device =
        openPattern(QStringLiteral("noise=0,fps=200,interval=0.05,duration=0.03"), QSize(160, 120));
    const QImage empty = device->renderFrame(0, 0);
    CollectingSink sink;
    device->start(sink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.count() >= 60; }, kWaitMs));
    device->close();
    const auto frames = sink.frames();
    // The first streamed frame must show no figure, as renderFrame() at time 0 does.
    EXPECT_EQ(darkShare(frames.front().image, empty), 0);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const CapturedFrame& f) {
        return darkShare(f.image, empty) > 0.09;
    }));
}

TEST(PatternDevice, LightOptionAndControlsShiftTheLevel) {
    const QSize size(320, 240);
    const QRect counter = PatternDevice::counterArea(size);
    // The mean grey level at the default controls, against which each case's shift is measured.
    const double base =
        meanLumaOutside(openPattern(QStringLiteral("noise=0"), size)->renderFrame(0, 0), counter);
    struct Case {
        const char* options;
        int brightness;
        int contrast;
        double low; // expected change of the mean grey level
        double high;
    };
    // Brightness of ±40 moves the mean by up to 40, less where pixels clip at black or white; the
    // bright option shifts likewise, and bright=20 with brightness 30 moves it by up to 50, so the
    // two add.
    const Case cases[] = {
        {"noise=0", 0, 100, 0, 0},
        {"noise=0", 40, 100, 30, 40.5},
        {"noise=0", -40, 100, -40.5, -35},
        {"noise=0,bright=-30", 0, 100, -30.5, -25},
        {"noise=0,bright=20", 30, 100, 38, 50.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SCOPED_TRACE(c.brightness);
        auto device = openPattern(QString::fromUtf8(c.options), size);
        // Controls use the V4L2 ids a real camera answers to.
        device->setControl(V4L2_CID_BRIGHTNESS, c.brightness);
        device->setControl(V4L2_CID_CONTRAST, c.contrast);
        const double shift = meanLumaOutside(device->renderFrame(0, 0), counter) - base;
        EXPECT_GE(shift, c.low);
        EXPECT_LE(shift, c.high);
    }

    // No contrast leaves one flat grey, here lifted by the (clamped) brightness.
    auto device = openPattern(QStringLiteral("noise=0"), size);
    device->setControl(V4L2_CID_CONTRAST, 0);
    // Brightness 1000 is clamped to 64, and the flat grey of 192 is 128 lifted by those 64.
    device->setControl(V4L2_CID_BRIGHTNESS, 1000);
    QImage grey(size, QImage::Format_RGB888);
    grey.fill(QColor(192, 192, 192));
    EXPECT_EQ(differenceOutside(device->renderFrame(0, 0), grey, counter).differing, 0);
    // Two controls in order: brightness from -64 to 64, then contrast up to 200 with 100 as
    // default.
    const QList<CaptureControl> controls = device->controls();
    ASSERT_EQ(controls.size(), 2);
    EXPECT_EQ(controls[0].id, quint32{V4L2_CID_BRIGHTNESS});
    EXPECT_EQ(controls[0].name, QStringLiteral("Brightness"));
    EXPECT_EQ(controls[0].minimum, -64);
    EXPECT_EQ(controls[0].maximum, 64);
    EXPECT_EQ(controls[0].value, 64); // clamped
    EXPECT_EQ(controls[1].id, quint32{V4L2_CID_CONTRAST});
    EXPECT_EQ(controls[1].maximum, 200);
    EXPECT_EQ(controls[1].defaultValue, 100);
    EXPECT_EQ(controls[1].value, 0);
    // An id the device does not offer throws instead of being ignored.
    EXPECT_THROW(device->setControl(V4L2_CID_HUE, 1), CaptureError);
}

// ---------------------------------------------------------------------------
// The video file

constexpr int kClipFrames = 10;
// Ten frames at 100 fps make a clip of 0.1 s.
constexpr int kClipRate = 100;
const QSize kClipSize(160, 120);

// Frame 0 is (20,200,90) and frame 9 (200,65,90); red rises by 20 each frame, so every frame has
// its own colour and the order can be checked.
QColor clipColour(int frame) {
    return QColor(20 + 20 * frame, 200 - 15 * frame, 90);
}

// Writes a short AVI of kClipFrames flat frames, frame i in clipColour(i):
// MPEG-4 in studio range, or MJPEG in full range as cameras send it;
// returns an error text, empty on success.
QString writeClip(const QString& path, bool mjpeg = false) {
    // Its destructor frees whatever was allocated on every return path; the free calls take null
    // pointers, and the output file is closed only if it was opened.
    struct Resources {
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        ~Resources() {
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&codec);
            if (format && format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    } r;
    const QByteArray file = QFile::encodeName(path);
    // The AVI muxer is named outright rather than guessed from the path.
    if (avformat_alloc_output_context2(&r.format, nullptr, "avi", file.constData()) < 0)
        return QStringLiteral("no AVI muxer");
    const AVCodec* encoder = avcodec_find_encoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    // YUVJ420P marks full range for MJPEG; YUV420P stands for studio range.
    const AVPixelFormat layout = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    AVStream* stream = avformat_new_stream(r.format, nullptr);
    r.codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!stream || !r.codec)
        return QStringLiteral("no MPEG-4 encoder");
    r.codec->width = kClipSize.width();
    r.codec->height = kClipSize.height();
    r.codec->pix_fmt = layout;
    // A time base of 1/100 makes pts i mean i/100 s, one frame per step at kClipRate.
    r.codec->time_base = AVRational{1, kClipRate};
    r.codec->framerate = AVRational{kClipRate, 1};
    // A key frame at least every four frames for MPEG-4.
    r.codec->gop_size = 4;
    // A fixed quantizer of 2, fine enough that the decoded colours stay within the tolerances the
    // tests allow.
    r.codec->flags |= AV_CODEC_FLAG_QSCALE;
    r.codec->global_quality = 2 * FF_QP2LAMBDA;
    if (avcodec_open2(r.codec, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, r.codec) < 0)
        return QStringLiteral("cannot open the encoder");
    stream->time_base = r.codec->time_base;
    if (avio_open(&r.format->pb, file.constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(r.format, nullptr) < 0)
        return QStringLiteral("cannot write ") + path;
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    r.frame->format = layout;
    r.frame->width = kClipSize.width();
    r.frame->height = kClipSize.height();
    // Allocates the Y, U and V planes for the size and layout set just above.
    if (av_frame_get_buffer(r.frame, 0) < 0)
        return QStringLiteral("no frame buffer");

    // Pulls every packet the encoder has ready, rescales it from the codec's time base to the
    // stream's and writes it; stops when the encoder has no more and returns false if a write
    // fails.
    auto drain = [&]() {
        while (avcodec_receive_packet(r.codec, r.packet) == 0) {
            av_packet_rescale_ts(r.packet, r.codec->time_base, stream->time_base);
            r.packet->stream_index = stream->index;
            if (av_interleaved_write_frame(r.format, r.packet) < 0)
                return false;
        }
        return true;
    };
    for (int i = 0; i < kClipFrames; ++i) {
        // The encoder may still hold the previous frame's buffer, so it is made writable before
        // being overwritten.
        if (av_frame_make_writable(r.frame) < 0)
            return QStringLiteral("frame not writable");
        // BT.601, in studio range or (JPEG) full range.
        const QColor c = clipColour(i);
        const double R = c.red(), G = c.green(), B = c.blue();
        // For frame 0 (20,200,90), full range gives 5.98 + 117.4 + 10.26 + 0.5, so 134; studio
        // range gives 16 + 29381.92/256 + 0.5, so 131.
        const int y =
            mjpeg ? static_cast<int>(0.299 * R + 0.587 * G + 0.114 * B + 0.5)
                  : static_cast<int>(16 + (65.738 * R + 129.057 * G + 25.064 * B) / 256 + 0.5);
        const int u =
            mjpeg ? static_cast<int>(128 - 0.168736 * R - 0.331264 * G + 0.5 * B + 0.5)
                  : static_cast<int>(128 + (-37.945 * R - 74.494 * G + 112.439 * B) / 256 + 0.5);
        const int v =
            mjpeg ? static_cast<int>(128 + 0.5 * R - 0.418688 * G - 0.081312 * B + 0.5)
                  : static_cast<int>(128 + (112.439 * R - 94.154 * G - 18.285 * B) / 256 + 0.5);
        // Rows are addressed through linesize, which can exceed the width; the chroma planes are
        // half size in both ways, 80x60 here.
        for (int row = 0; row < kClipSize.height(); ++row)
            std::memset(r.frame->data[0] + row * r.frame->linesize[0], y, kClipSize.width());
        for (int row = 0; row < kClipSize.height() / 2; ++row) {
            std::memset(r.frame->data[1] + row * r.frame->linesize[1], u, kClipSize.width() / 2);
            std::memset(r.frame->data[2] + row * r.frame->linesize[2], v, kClipSize.width() / 2);
        }
        // pts counts frames in the codec's time base.
        r.frame->pts = i;
        if (avcodec_send_frame(r.codec, r.frame) < 0 || !drain())
            return QStringLiteral("cannot encode frame %1").arg(i);
    }
    // Sending a null frame flushes the encoder, drain() writes what was held back, and the trailer
    // finishes the file.
    if (avcodec_send_frame(r.codec, nullptr) < 0 || !drain() || av_write_trailer(r.format) < 0)
        return QStringLiteral("cannot finish ") + path;
    // An empty text means success; callers compare it with QString().
    return {};
}

// Each of red, green and blue must lie within the tolerance; alpha is not compared.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(FileDevice, PlaysTheFileInALoopAtTheSetSize) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("clip.avi"));
    ASSERT_EQ(writeClip(path), QString());

    // No problems list is passed: the path is expected to give exactly one device.
    auto devices = testDevicesFrom(QStringLiteral("file:") + path);
    ASSERT_EQ(devices.size(), 1u);
    CaptureDevice& device = *devices.front();
    EXPECT_EQ(device.name(), QStringLiteral("Kelvor test file (clip.avi)"));
    device.open();
    const QList<VideoFormat> formats = device.formats();
    // The file's own size, then the usual sizes without repeating it.
    ASSERT_EQ(formats.size(), 6);
    EXPECT_EQ(formats[0].line(), QStringLiteral("RGB24 160x120 to 160x120"));
    EXPECT_EQ(formats[1].line(), QStringLiteral("RGB24 320x240 to 320x240"));
    EXPECT_EQ(formats[5].line(), QStringLiteral("RGB24 1920x1080 to 1920x1080"));
    // A file has no controls, and setting one throws.
    EXPECT_TRUE(device.controls().isEmpty());
    EXPECT_THROW(device.setControl(V4L2_CID_BRIGHTNESS, 1), CaptureError);

    // 80x60 is not among the listed sizes; frames still come at that size.
    device.setFormat(80, 60);
    CollectingSink sink;
    device.start(sink);
    // 25 frames are more than two passes over the ten-frame clip, so the loop is exercised.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.count() >= 2 * kClipFrames + 5; }, kWaitMs));
    device.close();
    sink.markClosed();
    EXPECT_FALSE(device.isOpen());
    QTest::qWait(50);
    EXPECT_EQ(sink.late(), 0);

    const auto frames = sink.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage& image = frames[i].image;
        ASSERT_EQ(image.size(), QSize(80, 60));
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_DOUBLE_EQ(frames[i].frameRate, kClipRate);
        if (i > 0) {
            EXPECT_GT(frames[i].timestampUs, frames[i - 1].timestampUs);
        }
        // Every frame in file order, starting over after the last.
        const QColor expected = clipColour(static_cast<int>(i % kClipFrames));
        // The centre pixel of the 80x60 frame.
        const QColor got = image.pixelColor(40, 30);
        // 12 levels of tolerance leave room for lossy coding, range conversion and scaling.
        EXPECT_TRUE(near(got, expected, 12))
            << got.name().toStdString() << " vs " << expected.name().toStdString();
    }
}

// The file's own size is converted in one pass, other sizes are scaled;
// both give the colours of the file in either range.
TEST(FileDevice, GivesTheColoursOfTheFileAtItsOwnSizeAndScaled) {
    struct Case {
        const char* name;
        bool mjpeg;
        QSize size;
    };
    const Case cases[] = {
        {"MPEG-4 (studio range) at its own size", false, kClipSize},
        {"MJPEG (full range) at its own size", true, kClipSize},
        {"MJPEG (full range) scaled", true, QSize(80, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("clip.avi"));
        ASSERT_EQ(writeClip(path, c.mjpeg), QString());
        FileDevice device(QStringLiteral("file"), path);
        device.open();
        device.setFormat(c.size.width(), c.size.height());
        CollectingSink sink;
        device.start(sink);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink.count() >= kClipFrames; }, kWaitMs));
        device.close();
        const auto frames = sink.frames();
        // One pass of the clip is enough here.
        for (size_t i = 0; i < static_cast<size_t>(kClipFrames); ++i) {
            SCOPED_TRACE(i);
            const QImage& image = frames[i].image;
            ASSERT_EQ(image.size(), c.size);
            ASSERT_EQ(image.format(), QImage::Format_RGB888);
            const QColor expected = clipColour(static_cast<int>(i));
            // Two corners and the centre, so the whole flat frame is checked, not one spot.
            for (const QPoint at : {QPoint(0, 0), QPoint(c.size.width() / 2, c.size.height() / 2),
                                    QPoint(c.size.width() - 1, c.size.height() - 1)}) {
                const QColor got = image.pixelColor(at);
                EXPECT_TRUE(near(got, expected, 8))
                    << got.name().toStdString() << " vs " << expected.name().toStdString();
            }
        }
    }
}

// The JPEG frames of the clip as the file holds them.
std::vector<QByteArray> packetsOf(const QString& path) {
    // Reads the file's packets through the demuxer without decoding; the bytes are copied before
    // each packet is unreferenced, and a file that cannot be opened gives an empty list.
    std::vector<QByteArray> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        out.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// Asked to keep its stream, a Motion-JPEG clip hands over its JPEG frames as
// they are, with the pictures, as a camera that delivers Motion-JPEG does;
// another codec gives pictures only.
TEST(FileDevice, KeepingItsStreamAMotionJpegFileHandsOverItsFramesAsTheyAre) {
    for (const bool mjpeg : {true, false}) {
        SCOPED_TRACE(mjpeg ? "MJPEG" : "MPEG-4");
        TempDir dir;
        const QString path = dir.file(QStringLiteral("clip.avi"));
        ASSERT_EQ(writeClip(path, mjpeg), QString());
        FileDevice device(QStringLiteral("file"), path);
        device.open();
        // A Motion-JPEG file lists its first format as MJPG, an MPEG-4 file as RGB24.
        EXPECT_EQ(device.formats()[0].subtype,
                  mjpeg ? QStringLiteral("MJPG") : QStringLiteral("RGB24"));
        // Set before start(), so it takes effect when streaming begins.
        device.setKeepStream(true);
        device.setFormat(80, 60);
        CollectingSink sink;
        device.start(sink);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink.count() >= kClipFrames + 2; }, kWaitMs));
        // Packets flow only while streaming an MJPEG file, and close() ends that.
        EXPECT_EQ(device.deliversPackets(), mjpeg);
        device.close();
        EXPECT_FALSE(device.deliversPackets());
        const std::vector<StreamPacket> packets = sink.packets();
        if (!mjpeg) {
            EXPECT_TRUE(packets.empty());
            continue;
        }
        const std::vector<QByteArray> inFile = packetsOf(path);
        // The clip holds exactly one packet per frame.
        ASSERT_EQ(inFile.size(), static_cast<size_t>(kClipFrames));
        const auto frames = sink.frames();
        ASSERT_GE(packets.size(), static_cast<size_t>(kClipFrames + 2));
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            // Each with its picture, in file order and over again.
            EXPECT_EQ(packets[i].data, inFile[i % inFile.size()]);
            EXPECT_TRUE(packets[i].key);
            ASSERT_NE(packets[i].stream, nullptr);
            EXPECT_EQ(packets[i].stream->codec_id, AV_CODEC_ID_MJPEG);
            // The stream describes the file's 160x120 while the pictures are scaled to 80x60.
            EXPECT_EQ(packets[i].stream->width, kClipSize.width());
            if (i < frames.size()) {
                // A packet and the picture of the same index share a timestamp.
                EXPECT_EQ(packets[i].timestampUs, frames[i].timestampUs);
                EXPECT_EQ(frames[i].image.size(), QSize(80, 60));
            }
        }
    }
}

TEST(FileDevice, ReportsTheRateOfTheFileOnceOpen) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("clip.avi"));
    ASSERT_EQ(writeClip(path), QString());
    FileDevice device(QStringLiteral("file"), path);
    // The rate is known only once the file is open.
    EXPECT_THROW(device.frameRate(), CaptureError);
    device.open();
    EXPECT_DOUBLE_EQ(device.frameRate(), kClipRate);
}

TEST(FileDevice, OpenFailsWithCaptureErrorForWhatCannotBePlayed) {
    TempDir dir;
    // The .avi name does not make this text playable.
    const QString text = dir.file(QStringLiteral("notes.avi"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a video, only some words in a file\n");
    }
    // A missing file and a file that is not video: both must throw CaptureError naming the path
    // and leave the device closed.
    for (const QString& path : {dir.file(QStringLiteral("missing.avi")), text}) {
        SCOPED_TRACE(path.toStdString());
        FileDevice device(QStringLiteral("file"), path);
        try {
            device.open();
            ADD_FAILURE() << "opened";
        } catch (const CaptureError& e) {
            EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(path)) << e.what();
        }
        // A failed open() leaves nothing half open, so formats() still throws.
        EXPECT_FALSE(device.isOpen());
        EXPECT_THROW(device.formats(), CaptureError);
    }
}

} // namespace
