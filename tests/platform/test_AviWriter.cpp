/*
 * Checks the AVI frame writer by reading its files back with libavformat and decoding them with
 * libavcodec, and turns chosen frames into RGB images through swscale. readAvi gathers the codec,
 * size, duration, index size, key-frame places and each decoded frame's timestamp in frame units,
 * which the tests compare with the frames they appended. Tests on the parameterised AviWriterCodec
 * fixture run once for "msvc" and once for "Xvid". The others check codec names, padding, the
 * file's frame rate, odd timestamps, file errors and the size of a still noisy scene. Frames reach
 * the file through create, append and close, and drain pushes queued work out before a copy or to
 * bring out a write error.
 */
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureDevice.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Packs four characters into the little-endian tag that AVI stores and libavformat reports as
// codec_tag; fourcc('M','S','V','C') puts 'M' in the lowest byte.
constexpr unsigned fourcc(char a, char b, char c, char d) {
    return static_cast<unsigned char>(a) |
           static_cast<unsigned>(static_cast<unsigned char>(b)) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(c)) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(d)) << 24;
}

// What libavformat and libavcodec find in a file.
struct ReadBack {
    // True only when the file opened, its stream info was found and it holds exactly one stream.
    bool opened = false;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    unsigned codecTag = 0;
    int width = 0;
    int height = 0;
    // The stream's duration in its time base, times that base in seconds: 50 frames in a 1/10 base
    // give 5.0.
    double durationSeconds = 0;
    // Entries in libavformat's index for the stream, which the tests use to tell whether an index
    // was written.
    int indexEntries = 0;
    int bitsPerSample = 0;
    std::vector<int64_t> keyFrames; // the frames the file marks as key frames
    std::vector<int64_t> pts;       // of each decoded frame, in frames
    std::vector<QImage> pictures;   // the decoded frames asked for, as RGB888
};

// Reads and decodes every frame of `path`. The pictures of the frames whose
// numbers are in `keep` are returned.
ReadBack readAvi(const QString& path, const std::vector<int>& keep = {}) {
    // The returned value has opened false and every other field at its default when the file
    // cannot be opened or has other than one stream.
    ReadBack result;
    AVFormatContext* format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return result;
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return result;
    }
    result.opened = true;
    AVStream* stream = format->streams[0];
    result.codecId = stream->codecpar->codec_id;
    result.codecTag = stream->codecpar->codec_tag;
    result.width = stream->codecpar->width;
    result.height = stream->codecpar->height;
    result.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    result.indexEntries = avformat_index_get_entries_count(stream);
    result.bitsPerSample = stream->codecpar->bits_per_coded_sample;

    // The decoder comes from the codec the file names, set up from the stream's own parameters.
    const AVCodec* codec = avcodec_find_decoder(result.codecId);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* toRgb = nullptr;

    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            // Frames are numbered in the order the decoder gives them out, from 0; keep refers to
            // these numbers.
            const int number = static_cast<int>(result.pts.size());
            // Rescales from the stream's time base to frames by using the inverse of the average
            // frame rate as the target base. At 10 frames per second, a timestamp of 4.5 s reads
            // as frame 45.
            result.pts.push_back(av_rescale_q(frame->best_effort_timestamp, stream->time_base,
                                              av_inv_q(stream->avg_frame_rate)));
            if (std::find(keep.begin(), keep.end(), number) != keep.end()) {
                // A line more than the picture: swscale writes past the end
                // of the last line.
                QImage rgb(frame->width, frame->height + 1, QImage::Format_RGB888);
                // Reuses the context while size and format stay the same. Source and target sizes
                // are equal, so only the pixel format is converted, and point sampling is enough.
                toRgb = sws_getCachedContext(toRgb, frame->width, frame->height,
                                             static_cast<AVPixelFormat>(frame->format),
                                             frame->width, frame->height, AV_PIX_FMT_RGB24,
                                             SWS_POINT, nullptr, nullptr, nullptr);
                // One plane with the image's own stride, because RGB24 is packed into a single
                // plane.
                uint8_t* planes[] = {rgb.bits()};
                const int strides[] = {static_cast<int>(rgb.bytesPerLine())};
                sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                // Copying drops the spare line, so the stored picture is exactly the frame's size.
                result.pictures.push_back(rgb.copy(0, 0, frame->width, frame->height));
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Empty chunks stand for "repeat the previous frame"; an empty packet
        // would end the decoder's stream.
        if (packet->size > 0) {
            // Key frames are recorded by dts, in the same frame units as pts.
            if (packet->flags & AV_PKT_FLAG_KEY)
                result.keyFrames.push_back(
                    av_rescale_q(packet->dts, stream->time_base, av_inv_q(stream->avg_frame_rate)));
            avcodec_send_packet(decoder, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet flushes the decoder so the frames it still holds come out.
    avcodec_send_packet(decoder, nullptr);
    receive();

    sws_freeContext(toRgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return result;
}

// A grey picture with a bright bar whose place changes with `n`, so that
// every frame differs from the one before.
QImage picture(int width, int height, int n = 0) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(90, 100, 110));
    QPainter painter(&image);
    // The 10x10 bar sits at x = (n*7) % width, half-way down; for n = 53 and width 160 it starts
    // at x = 51.
    painter.fillRect((n * 7) % width, height / 2, 10, 10, QColor(250, 200, 50));
    return image;
}

CapturedFrame frameAt(const QImage& image, qint64 timestampUs, double rate) {
    return CapturedFrame{image, timestampUs, rate};
}

// Appends `count` frames of `width` x `height` stamped at `rate` frames per
// second from `startUs`.
void appendFrames(FfmpegAviWriter& writer, int count, double rate, qint64 startUs = 0,
                  int width = 160, int height = 120) {
    // Stamps are i*1e6/rate rounded to microseconds: at 10 fps from 0 they are 0, 100000, 200000
    // and so on.
    for (int i = 0; i < count; ++i)
        writer.append(
            frameAt(picture(width, height, i), startUs + std::llround(i * 1e6 / rate), rate));
}

// Half-open range: range(0, 3) gives 0, 1, 2.
std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> values;
    for (int64_t v = from; v < to; ++v)
        values.push_back(v);
    return values;
}

struct CodecCase {
    const char* code;
    AVCodecID id;
    unsigned tag;
};

// Lets gtest print a case by its codec code.
void PrintTo(const CodecCase& c, std::ostream* out) {
    *out << c.code;
}

// Appends the codec code to each test name, so the two runs are told apart.
std::string codecName(const testing::TestParamInfo<CodecCase>& info) {
    return info.param.code;
}

class AviWriterCodec : public testing::TestWithParam<CodecCase> {
protected:
    QString code() const { return QString::fromLatin1(GetParam().code); }
    QString file(const char* name) const { return m_dir.file(QString::fromLatin1(name)); }

    TempDir m_dir;
    FfmpegAviWriter m_writer;
};

// Each code comes with the codec id and tag the file must report: "msvc" as Microsoft Video 1
// tagged MSVC, "Xvid" as MPEG-4 tagged XVID.
INSTANTIATE_TEST_SUITE_P(
    BothCodecs, AviWriterCodec,
    testing::Values(CodecCase{"msvc", AV_CODEC_ID_MSVIDEO1, fourcc('M', 'S', 'V', 'C')},
                    CodecCase{"Xvid", AV_CODEC_ID_MPEG4, fourcc('X', 'V', 'I', 'D')}),
    codecName);

TEST_P(AviWriterCodec, WritesEveryFrameAtItsCaptureTime) {
    const QString path = file("steady.avi");
    m_writer.create(path, code());
    EXPECT_TRUE(m_writer.isOpen());
    // The first stamp is far from zero, yet the file's frames must read 0 to 49, so the writer
    // counts time from the first frame it gets.
    appendFrames(m_writer, 50, 10.0, 123'456'789);
    m_writer.close();
    EXPECT_FALSE(m_writer.isOpen());

    const ReadBack avi = readAvi(path);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.codecId, GetParam().id);
    EXPECT_EQ(avi.codecTag, GetParam().tag);
    EXPECT_EQ(avi.width, 160);
    EXPECT_EQ(avi.height, 120);
    EXPECT_EQ(avi.pts, range(0, 50));
    EXPECT_DOUBLE_EQ(avi.durationSeconds, 5.0);
    EXPECT_GT(avi.indexEntries, 0);
}

TEST_P(AviWriterCodec, KeyFramesComeAtTheWritersInterval) {
    // 5 frames per second: msvideo1 marks a key frame every 10 s (50
    // frames), MPEG-4 every 250 frames.
    constexpr int kRate = 5;
    // With the values the comment above gives, msvc uses 10*5 = 50 frames and Xvid 250.
    const bool msvc = GetParam().id == AV_CODEC_ID_MSVIDEO1;
    const int interval =
        msvc ? FfmpegAviWriter::kMsvideo1KeySeconds * kRate : FfmpegAviWriter::kXvidKeyInterval;
    // Two full intervals and 7 frames more, so a third key frame must appear; for msvc that is 107
    // frames with keys at 0, 50 and 100.
    const int count = 2 * interval + 7;
    const QString path = file("keys.avi");
    m_writer.create(path, code());
    appendFrames(m_writer, count, kRate);
    m_writer.close();

    // A frame between key frames still shows its own picture.
    const int between = interval + 3;
    const ReadBack avi = readAvi(path, {between});
    EXPECT_EQ(avi.pts, range(0, count));
    const std::vector<int64_t> keys = {0, interval, 2 * interval};
    EXPECT_EQ(avi.keyFrames, keys);
    // Bits per coded sample as the file reports them: 16 for msvideo1, 24 for MPEG-4.
    EXPECT_EQ(avi.bitsPerSample, msvc ? 16 : 24);
    ASSERT_EQ(avi.pictures.size(), 1u);
    const QImage expected = picture(160, 120, between);
    // The centre of the bar in the between frame: for msvc between is 53, so x = 371 % 160 + 5 =
    // 56, and y = 60 + 5 = 65.
    const QPoint bar((between * 7) % 160 + 5, 65);
    EXPECT_EQ(expected.pixel(bar), qRgb(250, 200, 50));
    // Loose bounds because both codecs are lossy: the bar must stay clearly yellow, not drift to
    // the grey background.
    EXPECT_GE(qRed(avi.pictures[0].pixel(bar)), 220);
    EXPECT_LE(qBlue(avi.pictures[0].pixel(bar)), 90);
}

TEST(AviWriterCodecName, IsTakenWithoutRegardToCase) {
    const std::pair<const char*, AVCodecID> cases[] = {{"MSVC", AV_CODEC_ID_MSVIDEO1},
                                                       {"Msvc", AV_CODEC_ID_MSVIDEO1},
                                                       {"xvid", AV_CODEC_ID_MPEG4},
                                                       {"XVID", AV_CODEC_ID_MPEG4}};
    // Each spelling must reach the same codec and produce three readable frames.
    for (const auto& [code, id] : cases) {
        SCOPED_TRACE(code);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("case.avi"));
        FfmpegAviWriter writer;
        writer.create(path, QString::fromLatin1(code));
        appendFrames(writer, 3, 10.0);
        writer.close();
        const ReadBack avi = readAvi(path);
        EXPECT_EQ(avi.codecId, id);
        EXPECT_EQ(avi.pts, range(0, 3));
    }
}

TEST_P(AviWriterCodec, AGapInTheFramesKeepsRealTime) {
    // 25 frames at 10 fps, then the camera stalls for 2 s, then 25 more.
    const QString path = file("gap.avi");
    m_writer.create(path, code());
    // Frames 0 to 24 run to 2.4 s; the second batch starts at 4.5 s, so its first frame must land
    // at frame 45 and the file ends after frame 69, 7.0 s long.
    appendFrames(m_writer, 25, 10.0, 0);
    appendFrames(m_writer, 25, 10.0, 4'500'000);
    m_writer.close();

    const ReadBack avi = readAvi(path);
    ASSERT_TRUE(avi.opened);
    std::vector<int64_t> expected = range(0, 25);
    const std::vector<int64_t> after = range(45, 70);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(avi.pts, expected);
    EXPECT_DOUBLE_EQ(avi.durationSeconds, 7.0);
}

TEST_P(AviWriterCodec, TheBurnedInStampSurvives) {
    // A white block where the date and time go, on a dark picture.
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(QColor(40, 40, 40));
    // A white 48x16 block in the top-left corner; the points checked below lie inside it, then
    // outside it on the dark part.
    QPainter(&image).fillRect(0, 0, 48, 16, Qt::white);

    const QString path = file("stamp.avi");
    m_writer.create(path, code());
    for (int i = 0; i < 10; ++i)
        m_writer.append(frameAt(image, i * 100'000, 10.0));
    m_writer.close();

    // Both the first frame and the last of the ten are checked, so the block must survive the
    // frames that follow the first one.
    const ReadBack avi = readAvi(path, {0, 9});
    ASSERT_EQ(avi.pictures.size(), 2u);
    for (const QImage& decoded : avi.pictures) {
        for (const QPoint p : {QPoint(1, 1), QPoint(24, 8), QPoint(44, 13)})
            EXPECT_GE(qGray(decoded.pixel(p)), 230) << p.x() << "," << p.y();
        for (const QPoint p : {QPoint(60, 8), QPoint(24, 30), QPoint(100, 100)})
            EXPECT_LE(qGray(decoded.pixel(p)), 60) << p.x() << "," << p.y();
    }
}

TEST_P(AviWriterCodec, IsReadableBeforeItIsClosed) {
    // What a crash leaves behind: the file as it is before the index is
    // written.
    const QString path = file("open.avi");
    const QString copy = file("copy.avi");
    m_writer.create(path, code());
    appendFrames(m_writer, 20, 10.0);
    // Drain before copying, so the copy holds the frames appended so far but, with close not yet
    // called, no index.
    m_writer.drain();
    ASSERT_TRUE(QFile::copy(path, copy));
    m_writer.close();

    const ReadBack avi = readAvi(copy);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.codecId, GetParam().id);
    // At least 19 of the 20 frames must decode from the unfinished copy.
    EXPECT_GE(avi.pts.size(), 19u);
}

TEST_P(AviWriterCodec, LaterFramesOfAnotherSizeAreScaled) {
    const QString path = file("sizes.avi");
    m_writer.create(path, code());
    // The first frame fixes the file at 160x120; the later 320x240 and 80x60 frames are scaled to
    // it.
    m_writer.append(frameAt(picture(160, 120), 0, 10.0));
    QImage big(320, 240, QImage::Format_RGB888);
    big.fill(Qt::white);
    m_writer.append(frameAt(big, 100'000, 10.0));
    // The checks below look at the scaled white frame: its centre and its bottom-right pixel must
    // both be white.
    m_writer.append(frameAt(picture(80, 60), 200'000, 10.0));
    m_writer.close();

    const ReadBack avi = readAvi(path, {1});
    EXPECT_EQ(avi.width, 160);
    EXPECT_EQ(avi.height, 120);
    EXPECT_EQ(avi.pts, range(0, 3));
    ASSERT_EQ(avi.pictures.size(), 1u);
    EXPECT_GE(qGray(avi.pictures[0].pixel(80, 60)), 230);
    EXPECT_GE(qGray(avi.pictures[0].pixel(159, 119)), 230);
}

// Sizes the encoder cannot take are padded on the right and at the bottom
// with the picture's last column and row; the picture itself is not scaled.
TEST(AviWriterSize, PadsSizesTheEncoderCannotTake) {
    struct Case {
        const char* code;
        int width, height;
        int fileWidth, fileHeight;
    };
    // As the cases show, msvc sizes round up to multiples of 4 (158x117 to 160x120) and Xvid sizes
    // up to even numbers (157x117 to 158x118).
    const Case cases[] = {
        {"msvc", 160, 120, 160, 120},
        {"msvc", 158, 117, 160, 120},
        {"Xvid", 158, 118, 158, 118},
        {"Xvid", 157, 117, 158, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.width << "x" << c.height);
        // White with a black top-left block whose edges fall on block
        // boundaries of both codecs.
        QImage image(c.width, c.height, QImage::Format_RGB888);
        image.fill(Qt::white);
        // The black block's corner at (80, 48) is tested 4 pixels inside and outside on each side.
        QPainter(&image).fillRect(0, 0, 80, 48, Qt::black);

        TempDir dir;
        const QString path = dir.file(QStringLiteral("size.avi"));
        FfmpegAviWriter writer;
        writer.create(path, QString::fromLatin1(c.code));
        writer.append(frameAt(image, 0, 10.0));
        writer.close();

        const ReadBack avi = readAvi(path, {0});
        EXPECT_EQ(avi.width, c.fileWidth);
        EXPECT_EQ(avi.height, c.fileHeight);
        ASSERT_EQ(avi.pictures.size(), 1u);
        const QImage& decoded = avi.pictures[0];
        const auto grey = [&](int x, int y) {
            return qGray(decoded.pixel(x, y));
        };
        EXPECT_LE(grey(76, 44), 60);
        EXPECT_GE(grey(84, 44), 200);
        EXPECT_GE(grey(76, 52), 200);
        // The last column and row of the picture, and the padding after them.
        for (int x = c.width - 1; x < c.fileWidth; ++x)
            EXPECT_GE(grey(x, 10), 200) << "column " << x;
        // Both loops start at the picture's own last column or row, so the padding must copy that
        // white edge rather than add black.
        for (int y = c.height - 1; y < c.fileHeight; ++y)
            EXPECT_GE(grey(10, y), 200) << "row " << y;
    }
}

// The first frame's rate, rounded to whole frames per second, is the file's
// rate; frames stamped at that rate fill the file without gaps.
TEST(AviWriterRate, TheFirstFrameSetsTheRate) {
    struct Case {
        double deliveredRate;
        double stampRate; // the rate the stamps are spaced at
        int fileRate;
        int frames;
    };
    // The rate rounds to whole frames per second: 29.97 gives 30 and 7.5 gives 8. A rate of 0
    // gives 25, and 0.3 is raised to 1. A file of 16 frames at 8 lasts 2 s.
    const Case cases[] = {
        {10.0, 10.0, 10, 20}, {30.0, 30.0, 30, 30}, {29.97, 29.97, 30, 30},
        {7.5, 8.0, 8, 16},    {0.0, 25.0, 25, 25}, // the device does not say: 25
        {0.3, 1.0, 1, 3},                          // at least one frame per second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delivered " << c.deliveredRate);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("rate.avi"));
        FfmpegAviWriter writer;
        writer.create(path, QStringLiteral("Xvid"));
        for (int i = 0; i < c.frames; ++i)
            writer.append(frameAt(picture(160, 120, i), std::llround(i * 1e6 / c.stampRate),
                                  c.deliveredRate));
        writer.close();

        const ReadBack avi = readAvi(path);
        EXPECT_EQ(avi.pts, range(0, c.frames));
        // The duration must equal the frame count over the file's rate, within rounding.
        EXPECT_NEAR(avi.durationSeconds, static_cast<double>(c.frames) / c.fileRate, 1e-9);
    }
}

TEST(AviWriterRate, ACameraSlowerThanItsRatePlaysInRealTime) {
    // A "30 fps" camera that delivers 27 frames a second, with jitter, for a
    // minute.
    TempDir dir;
    const QString path = dir.file(QStringLiteral("slow.avi"));
    FfmpegAviWriter writer;
    writer.create(path, QStringLiteral("Xvid"));
    // 1620 frames, a minute at 27 per second, declared as 30.
    constexpr int kFrames = 60 * 27;
    for (int i = 0; i < kFrames; ++i) {
        // Jitter runs from -5000 to 5995 µs; adding 5000 keeps every stamp at zero or later.
        const qint64 jitterUs = (i * 7919) % 11'000 - 5'000;
        writer.append(
            frameAt(picture(160, 120, i), std::llround(i * 1e6 / 27) + jitterUs + 5'000, 30.0));
    }
    writer.close();

    const ReadBack avi = readAvi(path);
    // No frame is dropped, and since the duration stays near 60 s rather than 54 s, the file
    // follows capture time, not the declared rate.
    EXPECT_EQ(avi.pts.size(), static_cast<size_t>(kFrames));
    EXPECT_NEAR(avi.durationSeconds, 60.0, 1.0);
}

TEST(AviWriterRate, FramesAreNeverDroppedOrReordered) {
    // Stamps that collide, run backwards or come too early still give one
    // frame each, one frame apart at the least.
    const qint64 stamps[] = {0, 100'000, 100'000, 50'000, 230'000, 240'000, 600'000};
    // Traced at 10 fps: the second 100000 and the 50000 each become the next free frame (2 and 3);
    // 230000 would be frame 2 but must follow 3, so it gets 4; 240000 gets 5; 600000 lands at 6.
    const std::vector<int64_t> expected = {0, 1, 2, 3, 4, 5, 6};
    TempDir dir;
    const QString path = dir.file(QStringLiteral("order.avi"));
    FfmpegAviWriter writer;
    writer.create(path, QStringLiteral("Xvid"));
    int n = 0;
    for (const qint64 stamp : stamps)
        writer.append(frameAt(picture(160, 120, n++), stamp, 10.0));
    writer.close();
    EXPECT_EQ(readAvi(path).pts, expected);
}

TEST(AviWriterRate, ALongStallShortensTheGapInsteadOfFailing) {
    // The AVI muxer fills at most 60000 missing frames at once, and MPEG-4
    // cannot code more than an hour between two frames.
    struct Case {
        const char* code;
        int rate;
        int64_t gapFrames;
    };
    // The largest gap the writer keeps, per codec and rate: 3599 frames at 1 fps stays under an
    // hour, and 60000 at 30 fps is the muxer's bound.
    const Case cases[] = {
        {"Xvid", 1, 3599}, {"Xvid", 30, 60000}, {"msvc", 1, 3599}, {"msvc", 30, 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " at " << c.rate);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("stall.avi"));
        FfmpegAviWriter writer;
        writer.create(path, QString::fromLatin1(c.code));
        // One frame in microseconds: 1000000 at 1 fps, 33333 at 30.
        const qint64 frameUs = 1'000'000 / c.rate;
        const qint64 stalledUs = 100'000'000'000; // a day and more
        writer.append(frameAt(picture(160, 120, 0), 0, c.rate));
        writer.append(frameAt(picture(160, 120, 1), frameUs, c.rate));
        writer.append(frameAt(picture(160, 120, 2), stalledUs, c.rate));
        writer.append(frameAt(picture(160, 120, 3), stalledUs + frameUs, c.rate));
        writer.close();
        // The stall after frame 1 is cut to gapFrames, and the frame after it still follows one
        // frame later.
        const std::vector<int64_t> expected = {0, 1, 1 + c.gapFrames, 2 + c.gapFrames};
        EXPECT_EQ(readAvi(path).pts, expected);
    }
}

class AviWriterFile : public testing::Test {
protected:
    QString file(const char* name) const { return m_dir.file(QString::fromLatin1(name)); }

    TempDir m_dir;
    FfmpegAviWriter m_writer;
};

TEST_F(AviWriterFile, AnUnknownCodecThrowsBeforeTouchingTheDisk) {
    const QString fresh = file("fresh.avi");
    const QString existing = file("existing.avi");
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();

    // None of these is a known code: the empty string, a trailing blank, an extra digit and a
    // codec's long name all fail.
    for (const char* code : {"", "h264", "msvc ", "Xvid4", "msvideo1"}) {
        SCOPED_TRACE(code);
        // The existing file must keep its 7 bytes and no new file may appear, so the code is
        // checked before anything is opened.
        EXPECT_THROW(m_writer.create(fresh, QString::fromLatin1(code)), AviError);
        EXPECT_THROW(m_writer.create(existing, QString::fromLatin1(code)), AviError);
        EXPECT_FALSE(m_writer.isOpen());
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_EQ(QFileInfo(existing).size(), 7);
    }
}

TEST_F(AviWriterFile, APathThatCannotBeMadeThrowsAtCreate) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.avi")));
    // One path's parent folder does not exist; the other is a folder. Both must throw and leave
    // the folder in place.
    for (const QString& path : {file("missing/rec.avi"), file("folder.avi")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(m_writer.create(path, QStringLiteral("msvc")), AviError);
        EXPECT_FALSE(m_writer.isOpen());
    }
    EXPECT_TRUE(QFileInfo(file("folder.avi")).isDir());
}

TEST_F(AviWriterFile, CreateReplacesAnExistingFile) {
    const QString path = file("again.avi");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A 4 MiB file to be replaced; a result under 1 MiB shows that it was truncated, not written
    // over in place.
    old.write(QByteArray(4 << 20, 'x'));
    old.close();

    m_writer.create(path, QStringLiteral("Xvid"));
    appendFrames(m_writer, 5, 10.0);
    m_writer.close();

    EXPECT_LT(QFileInfo(path).size(), 1 << 20);
    EXPECT_EQ(readAvi(path).pts, range(0, 5));
}

TEST_F(AviWriterFile, WithoutARecordingAppendAndCloseDoNothing) {
    // With no recording open, close and append do nothing, throw nothing and create no file.
    EXPECT_NO_THROW(m_writer.close());
    EXPECT_NO_THROW(m_writer.append(frameAt(picture(160, 120), 0, 10.0)));
    EXPECT_FALSE(m_writer.isOpen());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(AviWriterFile, ARecordingWithoutFramesLeavesNoFile) {
    const QString path = file("empty.avi");
    m_writer.create(path, QStringLiteral("msvc"));
    EXPECT_TRUE(m_writer.isOpen());
    // Closing without any frame removes the file that create started.
    m_writer.close();
    EXPECT_FALSE(m_writer.isOpen());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(AviWriterFile, CreateWhileOpenFinishesThePreviousRecording) {
    const QString first = file("first.avi");
    const QString second = file("second.avi");
    m_writer.create(first, QStringLiteral("Xvid"));
    appendFrames(m_writer, 12, 10.0);
    // The second create closes the first recording with its own codec and index, as the checks on
    // the first file show.
    m_writer.create(second, QStringLiteral("msvc"));
    appendFrames(m_writer, 4, 10.0);
    m_writer.close();

    const ReadBack one = readAvi(first);
    EXPECT_EQ(one.codecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(one.pts, range(0, 12));
    // 12 frames at 10 per second is 1.2 s.
    EXPECT_DOUBLE_EQ(one.durationSeconds, 1.2);
    EXPECT_GT(one.indexEntries, 0);
    const ReadBack two = readAvi(second);
    EXPECT_EQ(two.codecId, AV_CODEC_ID_MSVIDEO1);
    EXPECT_EQ(two.pts, range(0, 4));
}

TEST_F(AviWriterFile, AWriteErrorIsReportedAndTheWriterRecovers) {
    // A file on a full disk: every write fails with "no space left".
    const QString full = file("full.avi");
    // A link to the /dev/full device, where every write fails with no space left.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    m_writer.create(full, QStringLiteral("msvc"));
    m_writer.append(frameAt(picture(160, 120), 0, 10.0));
    // The error surfaces at drain, the next append throws as well, and close throws once more but
    // still leaves the writer closed.
    EXPECT_THROW(m_writer.drain(), AviError);
    // The device itself must remain after the failed recording; the next create on a normal path
    // must work as usual.
    EXPECT_THROW(m_writer.append(frameAt(picture(160, 120), 100'000, 10.0)), AviError);
    EXPECT_THROW(m_writer.close(), AviError);
    EXPECT_FALSE(m_writer.isOpen());
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));

    const QString path = file("after.avi");
    m_writer.create(path, QStringLiteral("msvc"));
    appendFrames(m_writer, 3, 10.0);
    m_writer.close();
    EXPECT_EQ(readAvi(path).pts, range(0, 3));
}

// The Xvid settings against their aim: a still 640x480 scene with camera
// noise and a white date-time text takes at most 60 MB per hour at 25 fps,
// and the text of each second is still there to read.
class StillScene {
public:
    // Builds one fixed scene: a gradient wall, a door, a window with bars, a row of coloured
    // books, and a fine texture, all drawn the same way on every run.
    StillScene() : m_base(640, 480, QImage::Format_RGB888) {
        QPainter painter(&m_base);
        QLinearGradient wall(0, 0, 0, 480);
        wall.setColorAt(0, QColor(170, 175, 180));
        wall.setColorAt(1, QColor(70, 65, 60));
        painter.fillRect(m_base.rect(), wall);
        painter.fillRect(384, 60, 160, 240, QColor(90, 70, 50));
        painter.fillRect(64, 96, 160, 120, QColor(200, 220, 235));
        painter.setPen(QPen(QColor(60, 60, 60), 3));
        for (int x = 64; x <= 224; x += 53)
            painter.drawLine(x, 96, x, 216);
        for (int i = 0; i < 20; ++i)
            painter.fillRect(32 + i * 9, 240, 7, 30 + (i * 7) % 15,
                             QColor::fromHsv((i * 37) % 360, 150, 160));
        painter.end();
        // A fixed fine texture over everything (+-12 levels in 3-pixel cells).
        quint32 seed = 11;
        // Each 3x3 cell shifts by next(seed) % 25 - 12, that is -12 to +12 levels; the bounds
        // checks keep partial cells at the edges inside the picture.
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 3) {
                const int offset = static_cast<int>(next(seed) % 25) - 12;
                for (int dy = 0; dy < 3 && y + dy < 480; ++dy)
                    for (int dx = 0; dx < 3 && x + dx < 640; ++dx)
                        shift(m_base.scanLine(y + dy) + (x + dx) * 3, offset);
            }
    }

    // The picture of second `second` without noise.
    QImage clean(int second) const {
        // Copies the base and writes the stamp text at (8, 20) in 16-pixel white type, with the
        // second in two digits.
        QImage image = m_base.copy();
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(
            8, 20, QStringLiteral("2024-05-17 14:03:%1").arg(second, 2, 10, QLatin1Char('0')));
        return image;
    }

    // `clean` with new grey noise of +-3 levels on every pixel.
    QImage noisy(const QImage& clean) {
        // Adds -3 to +3 levels per pixel from m_noise. That state goes on from call to call, so no
        // two frames get the same noise.
        QImage image = clean.copy();
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x)
                shift(line + x * 3, static_cast<int>(next(m_noise) % 7) - 3);
        }
        return image;
    }

private:
    // One linear congruential step; the upper 16 bits of the new state are returned, giving 0 to
    // 65535.
    static quint32 next(quint32& state) {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    }
    // Adds the offset to all three channels of one pixel, clamped to 0..255.
    static void shift(uchar* rgb, int offset) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uchar>(std::clamp(rgb[c] + offset, 0, 255));
    }

    // The scene without a stamp or frame noise.
    QImage m_base;
    // State of the per-frame noise generator, advanced by every call to noisy.
    quint32 m_noise = 1;
};

// Peak signal-to-noise ratio of the grey values of a and b over area, in decibels.
double psnr(const QImage& a, const QImage& b, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double d = qGray(a.pixel(x, y)) - qGray(b.pixel(x, y));
            sum += d * d;
        }
    // The floor of 1e-9 keeps identical areas from dividing by zero: they score about 138 dB
    // instead.
    const double mse = sum / (area.width() * area.height());
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// The smallest rectangle that holds every pixel where `a` and `b` differ.
QRect difference(const QImage& a, const QImage& b) {
    // Starts as a null rectangle and grows by each differing pixel; if no pixel differs, it stays
    // null.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(AviWriterXvid, AStillNoisySceneStaysSmallAndTheStampReadable) {
    constexpr int kRate = 25;
    // 25 frames times 10 s gives 250 frames, one MPEG-4 key-frame interval.
    constexpr int kSeconds = 10; // one key-frame interval
    StillScene scene;
    TempDir dir;
    const QString path = dir.file(QStringLiteral("still.avi"));
    FfmpegAviWriter writer;
    writer.create(path, QStringLiteral("Xvid"));
    std::vector<QImage> seconds;
    for (int s = 0; s < kSeconds; ++s) {
        seconds.push_back(scene.clean(s));
        // Frames are 40000 µs apart, 25 per second; each second gets its own stamp and fresh noise
        // on every frame.
        for (int f = 0; f < kRate; ++f)
            writer.append(frameAt(scene.noisy(seconds.back()), (s * kRate + f) * 40'000, kRate));
    }
    writer.close();

    // Bytes per second scaled to an hour, in megabytes.
    const double megabytesPerHour =
        static_cast<double>(QFileInfo(path).size()) / kSeconds * 3600 / 1e6;
    EXPECT_LE(megabytesPerHour, 60.0);

    // The first frame of every second shows that second's stamp.
    std::vector<int> firsts;
    for (int s = 0; s < kSeconds; ++s)
        firsts.push_back(s * kRate);
    const ReadBack avi = readAvi(path, firsts);
    EXPECT_EQ(avi.pts.size(), static_cast<size_t>(kSeconds * kRate));
    ASSERT_EQ(avi.pictures.size(), firsts.size());
    // A 200x26 band that holds the stamp text written at (8, 20).
    const QRect stamp(0, 0, 200, 26);
    for (int s = 0; s < kSeconds; ++s) {
        SCOPED_TRACE(s);
        // At least 30 dB against the clean picture of the same second.
        EXPECT_GE(psnr(avi.pictures[s], seconds[s], stamp), 30.0);
        if (s > 0) {
            // Where this second's text differs from the last one's, the
            // picture is this second's.
            const QRect changed = difference(seconds[s], seconds[s - 1]);
            // Where the digits changed, the decoded picture must be more than 6 dB closer to this
            // second's text than to the last, so no stale stamp lingers.
            EXPECT_GT(psnr(avi.pictures[s], seconds[s], changed),
                      psnr(avi.pictures[s], seconds[s - 1], changed) + 6);
        }
    }
}

} // namespace
