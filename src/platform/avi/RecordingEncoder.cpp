#include "platform/avi/RecordingEncoder.h"

#include "platform/avi/Msvideo1Encoder.h"

#include <libyuv/convert.h>

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

// FFmpeg's MKTAG expands to old-style casts.
constexpr unsigned fourcc(char a, char b, char c, char d) {
    return static_cast<unsigned char>(a) |
           static_cast<unsigned>(static_cast<unsigned char>(b)) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(c)) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(d)) << 24;
}

// FFmpeg's AVERROR_EOF expands to old-style casts.
constexpr int kAvErrorEof = -static_cast<int>(fourcc('E', 'O', 'F', ' '));
constexpr int kAvErrorAgain = AVERROR(EAGAIN);

int roundUp(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Owners of FFmpeg's objects, so that a failure half-way through a set-up
// frees what was made.
struct FreeContext {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

[[noreturn]] void fail(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw RecordingEncoderError(std::string(what) + ": " + text);
}

// Microsoft Video 1 through our own encoder, which reads RGB24 as it comes.
class Msvideo1RecordingEncoder final : public RecordingEncoder {
public:
    explicit Msvideo1RecordingEncoder(const Settings& settings)
        : m_encoder(settings.width, settings.height, settings.keyInterval) {}

    void describe(AVCodecParameters* parameters) const override {
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = AV_CODEC_ID_MSVIDEO1;
        parameters->codec_tag = fourcc('M', 'S', 'V', 'C');
        parameters->format = AV_PIX_FMT_RGB555LE;
        parameters->bits_per_coded_sample = 16; // tells decoders RGB555 from 8-bit palettes
        parameters->width = m_encoder.frameWidth();
        parameters->height = m_encoder.frameHeight();
    }

    void encode(const uint8_t* rgb, ptrdiff_t stride, int64_t pts,
                const PacketSink& sink) override {
        const Msvideo1Encoder::Packet packet = m_encoder.encode(rgb, stride);
        sink(RecordingPacket{packet.data, packet.size, pts, packet.key});
    }

    void finish(const PacketSink&) override {}

private:
    Msvideo1Encoder m_encoder;
};

// Xvid encoder settings. A still surveillance scene is mostly camera noise
// from frame to frame, and the aim is to encode none of it while the burned-in
// date and time stay sharp. Measured at 640x480, 25 fps, one core, on a still
// picture with detail, a white date-time text at the top left and new noise
// of +-3 grey levels per pixel in every frame (MB per hour of recording; the
// AVI chunk headers and index add about 2 MB/h to the encoder's output):
//   qscale 4 / 5 / 6, no other option (encoder output):  75 / 43 / 31 MB/h
//   qscale 5 with the four options below (file):        29 MB/h (flat scene 23)
//   the same with +-6 noise:                            43 MB/h (212 without
//                                                       the elimination)
// - qscale 5: the text keeps clean edges; 6 and above smear it, 4 costs 1.7x
//   the size for no visible gain.
// - A key frame every 250 frames (the writer's choice; about 35 kB each),
//   10 s at 25 fps: on a still scene key frames are half the file. A seek
//   lands at most 10 s early.
// - A fixed camera: motion_est=zero codes every block against the same place
//   in the picture before, so no vector chases the noise and no search runs;
//   mbd=simple then finds the still blocks "skipped" as cheaply as mbd=bits
//   did with a search. Measured on a still 640x480 MJPEG clip with noise of
//   its own in every frame (bench/vs_motion's, 15 fps, one core, the clip's
//   decoding included): mbd=bits with a search 2.43 ms a frame and 34 MB/h,
//   mbd=simple with motion_est=zero 1.80 ms and 35 MB/h; with an object
//   crossing the scene 19 and 21 MB/h. (mbd=simple with a search: 86 MB/h.)
//   Single-coefficient elimination (luma 4, chroma 7) drops blocks whose
//   residue is only a few +-1 levels; noise_reduction 200 pulls small DCT
//   coefficients towards zero; mv0 tries the zero vector first.
// - Left out: trellis quantisation (half the P-frame size but about 100 fps at
//   640x480, too close to the camera rate at 1280x720) and mbd=rd (three
//   times slower, no smaller than mbd=bits here).
constexpr int kXvidQscale = 5;
// The border FFmpeg's MPEG-4 encoder keeps around its own pictures (its
// EDGE_WIDTH); pictures with rows of that length reach it without a copy.
constexpr int kEncoderEdge = 16;
constexpr const char* kXvidOptions[][2] = {
    {"mbd", "simple"},
    {"motion_est", "zero"},
    {"luma_elim_threshold", "4"},
    {"chroma_elim_threshold", "7"},
    {"noise_reduction", "200"},
    {"mpv_flags", "+mv0"},
};

// MPEG-4 part 2 tagged XVID through FFmpeg's mpeg4 encoder; libyuv converts
// RGB24 into the encoder's own YUV 4:2:0 frame, with no copy in between.
class XvidRecordingEncoder final : public RecordingEncoder {
public:
    explicit XvidRecordingEncoder(const Settings& settings)
        : m_width(settings.width), m_height(settings.height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec)
            fail("No MPEG-4 encoder", AVERROR_ENCODER_NOT_FOUND);
        m_context.reset(avcodec_alloc_context3(codec));
        m_picture.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_context || !m_picture || !m_packet)
            fail("Cannot open the MPEG-4 encoder", AVERROR(ENOMEM));
        m_context->width = roundUp(m_width, 2);
        m_context->height = roundUp(m_height, 2);
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->time_base = AVRational{1, settings.rate};
        m_context->framerate = AVRational{settings.rate, 1};
        m_context->codec_tag = fourcc('X', 'V', 'I', 'D');
        m_context->thread_count = 1; // the writer thread is the encoder's one core
        m_context->gop_size = settings.keyInterval;
        m_context->max_b_frames = 0;
        m_context->flags |= AV_CODEC_FLAG_QSCALE;
        m_context->global_quality = kXvidQscale * FF_QP2LAMBDA;
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : kXvidOptions)
            av_dict_set(&options, key, value, 0);
        const int opened = avcodec_open2(m_context.get(), codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            fail("Cannot open the MPEG-4 encoder", opened);
    }

    void describe(AVCodecParameters* parameters) const override {
        const int copied = avcodec_parameters_from_context(parameters, m_context.get());
        if (copied < 0)
            fail("Cannot describe the MPEG-4 stream", copied);
    }

    void encode(const uint8_t* rgb, ptrdiff_t stride, int64_t pts,
                const PacketSink& sink) override {
        takePicture();
        uint8_t* const* planes = m_picture->data;
        const int* strides = m_picture->linesize;
        // libyuv's "RAW" is R, G, B in memory, its "RGB24" the reverse.
        if (libyuv::RAWToI420(rgb, static_cast<int>(stride), planes[0], strides[0], planes[1],
                              strides[1], planes[2], strides[2], m_width, m_height) != 0)
            fail("Cannot convert a frame", AVERROR(EINVAL));
        padLuma();
        m_picture->pts = pts;
        // With a fixed quantiser the encoder takes it from each frame's
        // quality; left at 0 it would encode at the smallest quantiser (50x
        // the size).
        m_picture->quality = m_context->global_quality;
        send(m_picture.get(), sink);
    }

    void finish(const PacketSink& sink) override { send(nullptr, sink); }

private:
    // A picture to convert the next frame into. The encoder takes a picture
    // laid out as its own (from its own buffer pool, its rows as long as for
    // its pictures with their edges) without copying it first; a buffer it
    // still holds is never written to, the pool gives another.
    void takePicture() {
        AVFrame* picture = m_picture.get();
        av_frame_unref(picture);
        picture->format = m_context->pix_fmt;
        picture->width = m_context->width + 2 * kEncoderEdge;
        picture->height = m_context->height + 2 * kEncoderEdge;
        const int got = avcodec_default_get_buffer2(m_context.get(), picture, 0);
        picture->width = m_context->width;
        picture->height = m_context->height;
        if (got < 0)
            fail("Cannot encode a frame", got);
    }

    // An odd width or height leaves one luma column or line of the even frame
    // unset; it repeats the picture's last. The chroma planes already cover
    // the even size.
    void padLuma() {
        uint8_t* luma = m_picture->data[0];
        const ptrdiff_t stride = m_picture->linesize[0];
        if (m_width < m_picture->width)
            for (int y = 0; y < m_height; ++y)
                luma[y * stride + m_width] = luma[y * stride + m_width - 1];
        if (m_height < m_picture->height)
            std::memcpy(luma + m_height * stride, luma + (m_height - 1) * stride,
                        static_cast<size_t>(m_picture->width));
    }

    void send(const AVFrame* frame, const PacketSink& sink) {
        const int sent = avcodec_send_frame(m_context.get(), frame);
        if (sent < 0 && !(frame == nullptr && sent == kAvErrorEof))
            fail("Cannot encode a frame", sent);
        for (;;) {
            const int received = avcodec_receive_packet(m_context.get(), m_packet.get());
            if (received == kAvErrorAgain || received == kAvErrorEof)
                return;
            if (received < 0)
                fail("Cannot encode a frame", received);
            const RecordingPacket packet{m_packet->data, static_cast<size_t>(m_packet->size),
                                         m_packet->pts, (m_packet->flags & AV_PKT_FLAG_KEY) != 0};
            try {
                sink(packet);
            } catch (...) {
                av_packet_unref(m_packet.get());
                throw;
            }
            av_packet_unref(m_packet.get());
        }
    }

    const int m_width;
    const int m_height;
    std::unique_ptr<AVCodecContext, FreeContext> m_context;
    std::unique_ptr<AVFrame, FreeFrame> m_picture;
    std::unique_ptr<AVPacket, FreePacket> m_packet;
};

} // namespace

bool RecordingEncoder::available(RecordingCodec codec) {
    return codec == RecordingCodec::Msvideo1 || avcodec_find_encoder(AV_CODEC_ID_MPEG4) != nullptr;
}

std::unique_ptr<RecordingEncoder> RecordingEncoder::open(const Settings& settings) {
    if (settings.width <= 0 || settings.height <= 0 || settings.rate <= 0)
        throw RecordingEncoderError("Cannot encode pictures of that size or rate");
    switch (settings.codec) {
    case RecordingCodec::Msvideo1:
        try {
            return std::make_unique<Msvideo1RecordingEncoder>(settings);
        } catch (const std::invalid_argument& e) {
            throw RecordingEncoderError(e.what());
        }
    case RecordingCodec::Xvid:
        return std::make_unique<XvidRecordingEncoder>(settings);
    }
    throw RecordingEncoderError("Unknown codec");
}
