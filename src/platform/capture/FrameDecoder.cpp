/*
 * Turns one stream's packets into RGB888 pool pictures by one of three paths. send() offers each
 * packet to the direct JPEG path, which parks its picture in m_decoded, and otherwise to FFmpeg's
 * decoder. receive() gives out m_decoded first and then drains FFmpeg frames through scale().
 * scale() uses libyuv for planar 4:2:0 and 4:2:2 at the frame's own size and swscale for
 * everything else, keeping the swscale context and row buffer between calls.
 */
#include "platform/capture/FrameDecoder.h"

#include "platform/capture/CaptureDevice.h"
#include "platform/imaging/JpegReader.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

namespace {

// The decoder's planar YUV picture turned into `image` of the same size in
// one pass (libyuv, BT.601 at the range the stream gives); false for layouts
// it does not cover, which go through swscale instead. libyuv's "RAW" is
// R, G, B in memory, as Format_RGB888; it gets there from the YVU order.
bool convertSameSize(const AVFrame* f, QImage& image) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    // Full range when the frame says so or its format is a YUVJ one; anything else is converted as
    // limited range.
    const bool full = f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                      format == AV_PIX_FMT_YUVJ422P;
    const libyuv::YuvConstants* matrix =
        full ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
    const int w = f->width;
    const int h = f->height;
    const int bpl = static_cast<int>(image.bytesPerLine());
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        // U and V are passed swapped to suit the YVU constants; a nonzero libyuv result sends the
        // frame on to swscale.
        return libyuv::I420ToRGB24Matrix(f->data[0], f->linesize[0], f->data[2], f->linesize[2],
                                         f->data[1], f->linesize[1], image.bits(), bpl, matrix, w,
                                         h) == 0;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return libyuv::I422ToRGB24Matrix(f->data[0], f->linesize[0], f->data[2], f->linesize[2],
                                         f->data[1], f->linesize[1], image.bits(), bpl, matrix, w,
                                         h) == 0;
    default:
        return false;
    }
}

} // namespace

FrameDecoder::FrameDecoder(const AVCodecParameters& stream)
    : m_isJpeg(stream.codec_id == AV_CODEC_ID_MJPEG), m_size(stream.width, stream.height) {
    if (m_size.width() <= 0 || m_size.height() <= 0)
        throw CaptureError(QStringLiteral("the video has no picture size"));
    const AVCodec* codec = avcodec_find_decoder(stream.codec_id);
    if (!codec)
        throw CaptureError(QStringLiteral("no decoder for the video's codec %1")
                               .arg(QString::fromLatin1(avcodec_get_name(stream.codec_id))));
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    // A failure at any step frees both, and the FFmpeg free functions accept null, so whatever was
    // allocated is released before the throw.
    if (!m_codec || !m_frame || avcodec_parameters_to_context(m_codec, &stream) < 0 ||
        avcodec_open2(m_codec, codec, nullptr) < 0) {
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        throw CaptureError(QStringLiteral("cannot decode the video's codec %1")
                               .arg(QString::fromLatin1(avcodec_get_name(stream.codec_id))));
    }
}

FrameDecoder::~FrameDecoder() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    sws_freeContext(m_sws);
}

bool FrameDecoder::send(const AVPacket* packet, QSize wanted) {
    // A packet the direct path takes never reaches FFmpeg; a null packet always goes there, so the
    // decoder is drained.
    if (packet && decodeJpeg(*packet, wanted))
        return true;
    return avcodec_send_packet(m_codec, packet) >= 0;
}

QImage FrameDecoder::receive(QSize wanted) {
    if (!m_decoded.isNull()) {
        QImage image = std::move(m_decoded);
        // Cleared so that the next call drains FFmpeg instead.
        m_decoded = QImage();
        return image;
    }
    for (;;) {
        // Nonzero means the decoder wants more input or has ended; both give a null image.
        if (avcodec_receive_frame(m_codec, m_frame) != 0)
            return {};
        QImage image = scale(wanted);
        av_frame_unref(m_frame);
        // A frame that scale() could not turn into a picture is dropped, and the next one is
        // tried.
        if (!image.isNull())
            return image;
    }
}

void FrameDecoder::flush() {
    avcodec_flush_buffers(m_codec);
    m_decoded = QImage();
}

bool FrameDecoder::decodeJpeg(const AVPacket& packet, QSize wanted) {
    // Once a frame fails, m_jpegDirect stays false for this decoder, flush() included, so FFmpeg
    // decodes every later frame.
    if (!m_jpegDirect || !m_isJpeg || wanted != m_size)
        return false;
    QImage image = m_pool.take(wanted);
    if (image.isNull() || !decodeJpegInto(packet.data, size_t(packet.size), image)) {
        m_jpegDirect = false;
        return false;
    }
    m_decoded = std::move(image);
    return true;
}

QImage FrameDecoder::scale(QSize size) {
    const AVFrame* f = m_frame;
    if (f->width <= 0 || f->height <= 0)
        return {};
    // At the frame's own size libyuv writes straight into the pool picture; if it does not cover
    // the layout, that picture is dropped, its buffer goes back to the pool, and swscale runs.
    if (size == QSize(f->width, f->height)) {
        QImage image = m_pool.take(size);
        if (image.isNull())
            return {};
        if (convertSameSize(f, image))
            return image;
    }
    // The context is reused while source size, format and target size stay the same.
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                 size.width(), size.height(), AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr);
    if (!m_sws)
        return {};
    // swscale gets a buffer of its own with aligned rows and some slack, then
    // the rows are copied into the image.
    const int stride = (3 * size.width() + 63) & ~63;
    // Rows are padded to 64 bytes: width 100 gives 300 bytes, rounded to 320, so the buffer is 320
    // times the height plus 64 bytes of slack.
    m_rgb.resize(static_cast<size_t>(stride) * static_cast<size_t>(size.height()) + 64);
    uint8_t* dst[4] = {m_rgb.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    QImage image = m_pool.take(size);
    if (image.isNull())
        return {};
    // Only the pixels of each row are copied; the picture's rows are 4-byte aligned, and their
    // padding stays undefined.
    const size_t rowBytes = 3 * static_cast<size_t>(size.width());
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), m_rgb.data() + static_cast<size_t>(y) * stride, rowBytes);
    return image;
}
