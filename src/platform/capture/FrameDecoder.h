#pragma once

#include "platform/capture/FramePool.h"

#include <QImage>
#include <QSize>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decodes the packets of one video stream into RGB888 pictures of a size
// asked for, from a pool of buffers (FramePool): planar YUV at its own size
// is converted in one pass by libyuv, anything else (and any other size)
// goes through swscale. A Motion-JPEG frame wanted at its own size is
// decoded by libjpeg-turbo straight into the picture, as a camera's JPEG
// frames are; a frame it does not take (interlaced fields, CMYK, damage it
// cannot get past) goes to FFmpeg's decoder, and so does every later frame.
//
// The file and the network sources share it. One thread at a time; the
// constructor throws CaptureError when the stream has no decoder here or
// no picture size.
class FrameDecoder {
public:
    explicit FrameDecoder(const AVCodecParameters& stream);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The stream's own picture size.
    QSize size() const { return m_size; }

    // Hands the decoder a packet of the stream (nullptr: the stream ended,
    // give out what is held). False when the decoder refused it (damaged
    // data; the next one may do).
    bool send(const AVPacket* packet, QSize wanted);
    // The next picture, scaled to `wanted`; a null image when the decoder
    // wants more packets first (or has nothing more after the end).
    QImage receive(QSize wanted);
    // Forgets what the decoder holds (after a seek or a reconnection).
    void flush();

private:
    QImage scale(QSize size);
    bool decodeJpeg(const AVPacket& packet, QSize wanted);

    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<unsigned char> m_rgb;
    FramePool m_pool;
    QImage m_decoded; // a picture decoded without FFmpeg, not yet given out
    bool m_jpegDirect = true;
    bool m_isJpeg = false;
    QSize m_size;
};
