// A camera's own stream kept as it comes: the writer takes its packets
// unchanged, every file begins with a key frame and plays on its own, and a
// rotation loses no picture.

#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureDevice.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRate = 10;
constexpr int kKeyInterval = 10;

std::shared_ptr<const AVCodecParameters> shared(AVCodecParameters* par) {
    return std::shared_ptr<const AVCodecParameters>(par, [](const AVCodecParameters* p) {
        auto* owned = const_cast<AVCodecParameters*>(p);
        avcodec_parameters_free(&owned);
    });
}

// `count` pictures of a moving bar encoded as H.264 (libx264, no B-frames,
// a key frame every kKeyInterval), as a camera's packets arriving at kRate.
std::vector<StreamPacket> h264Packets(int count, int width = 320, int height = 240,
                                      qint64 startUs = 0) {
    std::vector<StreamPacket> packets;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return packets;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, kRate};
    enc->framerate = AVRational{kRate, 1};
    enc->gop_size = kKeyInterval;
    enc->max_b_frames = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "x264-params", "scenecut=0", 0);
    const int opened = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        avcodec_free_context(&enc);
        return packets;
    }
    AVCodecParameters* par = avcodec_parameters_alloc();
    avcodec_parameters_from_context(par, enc);
    const auto stream = shared(par);

    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            const auto n = static_cast<qint64>(packets.size());
            packets.push_back(
                StreamPacket{QByteArray(reinterpret_cast<const char*>(packet->data), packet->size),
                             (packet->flags & AV_PKT_FLAG_KEY) != 0,
                             startUs + n * 1'000'000 / kRate, double(kRate), stream});
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] =
                    static_cast<uint8_t>(std::abs(x - (i * 9) % width) < 12 ? 235 : 60);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], width / 2, uint8_t{128});
        frame->pts = i;
        avcodec_send_frame(enc, frame);
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return packets;
}

// What a file holds: its codec, its packets as they are stored (empty
// "repeat" chunks left out) with their key marks and places, and how many
// pictures a decoder makes of it from its first byte on.
struct Stored {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    std::vector<QByteArray> packets;
    std::vector<bool> keys;
    std::vector<int64_t> pts;
    int decoded = 0;
    int decodeErrors = 0;
};

Stored readStored(const QString& path) {
    Stored out;
    AVFormatContext* format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    const AVStream* stream = format->streams[0];
    out.codec = stream->codecpar->codec_id;
    out.width = stream->codecpar->width;
    out.height = stream->codecpar->height;
    const AVCodec* codec = avcodec_find_decoder(out.codec);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, stream->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r < 0)
                break;
            ++out.decoded;
            out.decodeErrors += frame->decode_error_flags != 0 ? 1 : 0;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->size > 0) {
            out.packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            out.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            out.pts.push_back(packet->dts); // no B-frames: decoding order is showing order
            if (avcodec_send_packet(dec, packet) < 0)
                ++out.decodeErrors;
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(dec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&format);
    return out;
}

std::vector<QByteArray> bytesOf(const std::vector<StreamPacket>& packets, size_t from, size_t to) {
    std::vector<QByteArray> out;
    for (size_t i = from; i < to; ++i)
        out.push_back(packets[i].data);
    return out;
}

class AviPassthrough : public testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR);
        m_packets = h264Packets(40);
        if (m_packets.empty())
            GTEST_SKIP() << "no H.264 encoder (libx264) in this FFmpeg";
        ASSERT_TRUE(m_packets[0].key);
        ASSERT_TRUE(m_packets[10].key);
        ASSERT_FALSE(m_packets[5].key);
    }
    QString file(const char* name) const { return m_dir.file(QString::fromLatin1(name)); }

    TempDir m_dir;
    FfmpegAviWriter m_writer;
    std::vector<StreamPacket> m_packets;
};

TEST_F(AviPassthrough, PacketsGoInUnchangedAtTheirArrivalTimesAndPlay) {
    const QString path = file("copy.avi");
    m_writer.create(path, QStringLiteral("Xvid")); // the codec of frames; packets keep theirs
    // The camera skipped a beat before packet 20: the file keeps real time.
    for (size_t i = 0; i < m_packets.size(); ++i) {
        StreamPacket p = m_packets[i];
        if (i >= 20)
            p.timestampUs += 500'000;
        m_writer.appendPacket(p);
    }
    m_writer.close();

    const Stored avi = readStored(path);
    EXPECT_EQ(avi.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(avi.width, 320);
    EXPECT_EQ(avi.height, 240);
    EXPECT_EQ(avi.packets, bytesOf(m_packets, 0, m_packets.size()));
    ASSERT_EQ(avi.pts.size(), m_packets.size());
    EXPECT_EQ(avi.pts[19], 19);
    EXPECT_EQ(avi.pts[20], 25) << "half a second of silence is five frames of 10 a second";
    EXPECT_TRUE(avi.keys[0]);
    EXPECT_TRUE(avi.keys[10]);
    EXPECT_EQ(avi.decoded, static_cast<int>(m_packets.size()));
    EXPECT_EQ(avi.decodeErrors, 0);
}

TEST_F(AviPassthrough, EveryFileBeginsWithAKeyFrameAndARotationLosesNothing) {
    // Packets come before any recording (the camera was just connected): the
    // writer only holds them. The first file then begins with the key frame.
    for (int i = 0; i < 4; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    const QString first = file("first.avi");
    m_writer.create(first, QStringLiteral("msvc"));
    for (int i = 4; i < 15; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    // A rotation between packet 14 and 15: the next file begins with key
    // frame 10 and what followed it.
    m_writer.close();
    const QString second = file("second.avi");
    m_writer.create(second, QStringLiteral("msvc"));
    for (int i = 15; i < 40; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    m_writer.close();

    const Stored a = readStored(first);
    const Stored b = readStored(second);
    EXPECT_EQ(a.packets, bytesOf(m_packets, 0, 15));
    EXPECT_EQ(b.packets, bytesOf(m_packets, 10, 40));
    for (const Stored* s : {&a, &b}) {
        ASSERT_FALSE(s->keys.empty());
        EXPECT_TRUE(s->keys.front());
        EXPECT_EQ(s->decoded, static_cast<int>(s->packets.size()));
        EXPECT_EQ(s->decodeErrors, 0);
    }
    // The second file starts at the arrival of its key frame.
    EXPECT_EQ(b.pts.front(), 0);
    EXPECT_EQ(b.pts.back(), 29);
}

TEST_F(AviPassthrough, WithoutAKeyFrameARecordingTakesNothing) {
    const QString path = file("nokey.avi");
    m_writer.create(path, QStringLiteral("msvc"));
    for (int i = 1; i < 10; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    m_writer.close();
    EXPECT_FALSE(QFileInfo::exists(path)) << "a recording that took nothing leaves no file";

    // The next key frame starts one.
    m_writer.create(path, QStringLiteral("msvc"));
    for (int i = 5; i < 20; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    m_writer.close();
    EXPECT_EQ(readStored(path).packets, bytesOf(m_packets, 10, 20));
}

TEST_F(AviPassthrough, AnotherConnectionGoesOnFromItsKeyFrameAndAnotherSizeFails) {
    // The camera reconnected without the recording noticing: the same codec
    // and size go on from the new stream's key frame.
    const std::vector<StreamPacket> again = h264Packets(20, 320, 240, 10'000'000);
    ASSERT_EQ(again.size(), 20u);
    const QString path = file("again.avi");
    m_writer.create(path, QStringLiteral("msvc"));
    for (int i = 0; i < 15; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    // Its first packets are not key frames: they cannot follow the old ones.
    for (int i = 5; i < 20; ++i)
        m_writer.appendPacket(again[size_t(i)]);
    m_writer.close();
    std::vector<QByteArray> expected = bytesOf(m_packets, 0, 15);
    for (const QByteArray& b : bytesOf(again, 10, 20))
        expected.push_back(b);
    const Stored s = readStored(path);
    EXPECT_EQ(s.packets, expected);
    EXPECT_EQ(s.decodeErrors, 0);

    // A stream of another size cannot go into the same file.
    const std::vector<StreamPacket> larger = h264Packets(1, 640, 480, 20'000'000);
    ASSERT_EQ(larger.size(), 1u);
    const QString other = file("other.avi");
    m_writer.create(other, QStringLiteral("msvc"));
    for (int i = 0; i < 5; ++i)
        m_writer.appendPacket(m_packets[size_t(i)]);
    m_writer.appendPacket(larger[0]);
    EXPECT_THROW(m_writer.drain(), AviError);
    EXPECT_THROW(m_writer.close(), AviError);
    EXPECT_FALSE(m_writer.isOpen());
    EXPECT_EQ(readStored(other).packets, bytesOf(m_packets, 0, 5)) << "what came before is kept";
}

TEST_F(AviPassthrough, ARecordingTakesPacketsOrFramesNeverBoth) {
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    const QString path = file("mixed.avi");
    m_writer.create(path, QStringLiteral("msvc"));
    m_writer.appendPacket(m_packets[0]);
    m_writer.append(CapturedFrame{picture, 200'000, double(kRate)});
    EXPECT_THROW(m_writer.drain(), AviError);
    EXPECT_THROW(m_writer.close(), AviError);
    EXPECT_EQ(readStored(path).packets, bytesOf(m_packets, 0, 1));
}

} // namespace
