/*
 * Plays a video file as a capture device. A private Decoder demuxes and decodes the file with
 * FFmpeg and starts over at its end. A streaming thread started by start() paces the pictures at
 * the file's frame rate and hands them to the sink. open() builds the Decoder; close() stops and
 * joins the thread before destroying the Decoder, because that thread uses it. The frame size is
 * shared between setFormat() and the streaming thread under m_sizeMutex. The stop flag and its
 * condition variable let close() wake the thread out of any wait. A Motion-JPEG file can also hand
 * over its own packets.
 */
#include "platform/capture/FileDevice.h"

#include "platform/capture/FrameDecoder.h"
#include "platform/capture/PatternDevice.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Used when the file declares no usable average frame rate.
constexpr double kFallbackRate = 25;
// The largest width or height that setFormat() accepts.
constexpr int kMaxSide = 8192;
// FFmpeg's AV_NOPTS_VALUE, spelt without the C cast of its macro.
constexpr int64_t kNoTimestamp = std::numeric_limits<int64_t>::min();

// Turns an FFmpeg error code into text for the CaptureError messages.
QString ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

qint64 steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

// Demuxer and decoder of one file. Built on the user-interface thread by
// open(); after that only the streaming thread calls next(). size() and
// frameRate() are fixed at construction and safe from any thread.
class FileDevice::Decoder {
public:
    // openInput() closes whatever it opened before throwing, so a failed construction leaves
    // nothing open.
    explicit Decoder(QString path) : m_path(std::move(path)) {
        openInput();
        const AVStream* stream = m_format->streams[m_stream];
        m_fileSize = QSize(stream->codecpar->width, stream->codecpar->height);
        const AVRational rate = stream->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            const double fps = av_q2d(rate);
            // For example, 30000/1001 gives 29.97 and is used; a rate of 0/0, a negative rate or
            // one above 1000 leaves the fallback of 25.
            if (fps > 0 && fps <= 1000)
                m_rate = fps;
        }
        // A constructor that throws runs no destructor, so closeAll() must release the input here.
        m_packet = av_packet_alloc();
        if (!m_packet) {
            closeAll();
            throw CaptureError(QStringLiteral("out of memory opening %1").arg(m_path));
        }
    }

    ~Decoder() { closeAll(); }

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    QSize size() const { return m_fileSize; }
    double frameRate() const { return m_rate; }
    bool isMotionJpeg() const {
        return m_parameters && m_parameters->codec_id == AV_CODEC_ID_MJPEG;
    }
    const std::shared_ptr<const AVCodecParameters>& parameters() const { return m_parameters; }
    // The bytes of the last packet the decoder took, when asked to keep them.
    void keepPackets(bool keep) { m_keepPackets = keep; }
    const QByteArray& lastPacket() const { return m_lastPacket; }

    // The next picture of the file scaled to `size`, starting again at the
    // end of the file; a null image when a whole pass gave no picture or the
    // file can no longer be read (the next call tries again from the start).
    QImage next(QSize size) {
        // m_format is null after a reopen in rewind() has failed; each call tries to reopen again.
        if (!m_format && !rewind())
            return {};
        for (;;) {
            // The decoder is asked for a picture before any packet is fed, so pictures it still
            // holds are drained first.
            QImage image = m_decoder->receive(size);
            if (!image.isNull()) {
                ++m_framesThisPass;
                return image;
            }
            if (!m_ended) {
                feed(size);
                continue;
            }
            // The end of the file, or a decoder that gave up: start again.
            const bool emptyPass = m_framesThisPass == 0;
            m_framesThisPass = 0;
            if (!rewind() || emptyPass)
                return {};
        }
    }

private:
    void openInput() {
        const QByteArray file = QFile::encodeName(m_path);
        int r = avformat_open_input(&m_format, file.constData(), nullptr, nullptr);
        if (r < 0) {
            // The input is treated as not open, so closeInput() and rewind() find no context to
            // use.
            m_format = nullptr;
            throw CaptureError(
                QStringLiteral("cannot open video file %1: %2").arg(m_path, ffmpegError(r)));
        }
        r = avformat_find_stream_info(m_format, nullptr);
        if (r < 0) {
            closeInput();
            throw CaptureError(
                QStringLiteral("cannot read video file %1: %2").arg(m_path, ffmpegError(r)));
        }
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0) {
            const bool noDecoder = m_stream == AVERROR_DECODER_NOT_FOUND;
            closeInput();
            throw CaptureError(noDecoder
                                   ? QStringLiteral("no decoder for the video of %1").arg(m_path)
                                   : QStringLiteral("%1 has no video stream").arg(m_path));
        }
        // The description is made only on the first open, so a reopen in rewind() keeps the same
        // shared object that earlier packets hold. If copying fails it stays null, isMotionJpeg()
        // reports false, and no packets are kept.
        if (!m_parameters) {
            AVCodecParameters* copy = avcodec_parameters_alloc();
            if (copy && avcodec_parameters_copy(copy, m_format->streams[m_stream]->codecpar) >= 0)
                m_parameters =
                    std::shared_ptr<const AVCodecParameters>(copy, [](const AVCodecParameters* p) {
                        // The deleter casts away the const that the shared pointer added, so that
                        // avcodec_parameters_free can null its argument.
                        auto* owned = const_cast<AVCodecParameters*>(p);
                        avcodec_parameters_free(&owned);
                    });
            else
                avcodec_parameters_free(&copy);
        }
        try {
            m_decoder = std::make_unique<FrameDecoder>(*m_format->streams[m_stream]->codecpar);
        } catch (const CaptureError& e) {
            closeInput();
            throw CaptureError(QStringLiteral("cannot decode the video of %1: %2")
                                   .arg(m_path, QString::fromUtf8(e.what())));
        }
        m_ended = false;
    }

    void closeInput() {
        m_decoder.reset();
        avformat_close_input(&m_format);
    }

    void closeAll() {
        closeInput();
        av_packet_free(&m_packet);
    }

    // Hands the decoder the next packet of the video stream, or tells it the
    // file has ended so that it gives out what it still holds.
    void feed(QSize size) {
        // Any read error counts as the end, so a damaged tail leads to a rewind like a normal end
        // does.
        if (av_read_frame(m_format, m_packet) < 0) {
            m_decoder->send(nullptr, size);
            m_ended = true;
            return;
        }
        // A packet the decoder refuses is damaged data; the next one may do.
        if (m_packet->stream_index == m_stream) {
            if (m_keepPackets)
                m_lastPacket =
                    QByteArray(reinterpret_cast<const char*>(m_packet->data), m_packet->size);
            m_decoder->send(m_packet, size);
        }
        // The packet is unreferenced on every path, so av_read_frame can fill m_packet again.
        av_packet_unref(m_packet);
    }

    bool rewind() {
        if (m_format) {
            const AVStream* stream = m_format->streams[m_stream];
            // The seek goes to the stream's start time, or 0 when the file gives none;
            // AVSEEK_FLAG_BACKWARD lands on a seek point at or before it. flush() then drops the
            // decoder state from before the seek.
            const int64_t start = stream->start_time != kNoTimestamp ? stream->start_time : 0;
            if (av_seek_frame(m_format, m_stream, start, AVSEEK_FLAG_BACKWARD) >= 0) {
                m_decoder->flush();
                m_ended = false;
                return true;
            }
        }
        // Not seekable: open it anew.
        closeInput();
        try {
            openInput();
        } catch (const CaptureError&) {
            return false;
        }
        return true;
    }

    const QString m_path;
    AVFormatContext* m_format = nullptr;
    std::unique_ptr<FrameDecoder> m_decoder;
    int m_stream = -1;
    AVPacket* m_packet = nullptr;
    bool m_ended = false;
    // The number of pictures given since the last rewind, used to detect a pass without any
    // picture.
    int m_framesThisPass = 0;
    QSize m_fileSize;
    double m_rate = kFallbackRate;
    std::shared_ptr<const AVCodecParameters> m_parameters;
    bool m_keepPackets = false;
    QByteArray m_lastPacket;
};

FileDevice::FileDevice(QString name, QString path)
    : m_name(std::move(name)), m_path(std::move(path)) {}

FileDevice::~FileDevice() {
    close();
}

// Opening an already open device keeps its decoder.
void FileDevice::open() {
    if (!m_decoder)
        m_decoder = std::make_unique<Decoder>(m_path);
}

void FileDevice::close() {
    // Cleared first, so deliversPackets() reports false from this call on.
    m_keeping = false;
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_stopMutex);
            // The flag is set under the lock, so the thread's predicate waits cannot miss it.
            m_stop = true;
        }
        m_stopChanged.notify_all();
        // The thread is joined before the decoder is reset, because the thread reads m_decoder.
        m_thread.join();
    }
    m_decoder.reset();
}

void FileDevice::requireOpen() const {
    if (!m_decoder)
        throw CaptureError(QStringLiteral("%1 is not open").arg(m_name));
}

QList<VideoFormat> FileDevice::formats() {
    requireOpen();
    const QSize own = m_decoder->size();
    // A Motion-JPEG file shows its own size as a camera that delivers
    // Motion-JPEG does.
    const QString subtype =
        m_decoder->isMotionJpeg() ? QStringLiteral("MJPG") : QStringLiteral("RGB24");
    // The file's own size comes first; the standard pattern formats follow, without a duplicate of
    // it.
    QList<VideoFormat> list{{subtype, own.width(), own.height(), own.width(), own.height()}};
    for (const VideoFormat& f : PatternDevice::standardFormats()) {
        if (f != list.first())
            list.append(f);
    }
    return list;
}

void FileDevice::setFormat(int width, int height) {
    requireOpen();
    // For example, 0x480 or 9000x600 is rejected, while 8192x8192 is accepted.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw CaptureError(
            QStringLiteral("%1 cannot make frames of %2x%3").arg(m_name).arg(width).arg(height));
    std::lock_guard lock(m_sizeMutex);
    m_size = QSize(width, height);
}

QSize FileDevice::frameSize() const {
    std::lock_guard lock(m_sizeMutex);
    return m_size;
}

double FileDevice::frameRate() const {
    requireOpen();
    return m_decoder->frameRate();
}

void FileDevice::start(FrameSink& sink) {
    requireOpen();
    // A second start() while streaming is ignored and keeps the first sink.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = false;
    }
    // The sink is captured by reference; it must outlive the thread, which close() joins.
    m_thread = std::thread([this, &sink] { stream(sink); });
}

QList<CaptureControl> FileDevice::controls() {
    requireOpen();
    return {};
}

void FileDevice::setControl(quint32 id, int) {
    requireOpen();
    throw CaptureError(QStringLiteral("%1 has no control with id %2").arg(m_name).arg(id));
}

bool FileDevice::deliversPackets() const {
    return m_keeping;
}

void FileDevice::stream(FrameSink& sink) {
    // Read once per run. At 25 fps the period is 1/25 s, which is 40 ms.
    const double rate = m_decoder->frameRate();
    // Motion-JPEG frames stand alone: each is a key frame, kept as it is.
    const bool keep = m_keep && m_decoder->isMotionJpeg();
    m_decoder->keepPackets(keep);
    m_keeping = keep;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto due = Clock::now();
    bool failing = false;
    for (;;) {
        // The size is read again for each picture, so a setFormat() during streaming applies from
        // the next frame.
        QImage image = m_decoder->next(frameSize());
        if (image.isNull()) {
            // The message is printed once for each stretch of failures; the next picture resets
            // `failing`.
            if (!failing) {
                const QString line = QStringLiteral("kelvor: %1: no picture can be decoded from "
                                                    "%2; trying again every second\n")
                                         .arg(m_name, m_path);
                std::fputs(line.toLocal8Bit().constData(), stderr);
                std::fflush(stderr);
                failing = true;
            }
            std::unique_lock lock(m_stopMutex);
            // Waits one second between attempts, or returns at once when close() asks to stop.
            if (m_stopChanged.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
                return;
            // Restarting the schedule from now means a recovered file does not burst out the
            // frames it missed.
            due = Clock::now();
            continue;
        }
        failing = false;
        {
            std::unique_lock lock(m_stopMutex);
            // Sleeps until the frame is due; a stop request ends the thread without delivering the
            // frame.
            if (m_stopChanged.wait_until(lock, due, [this] { return m_stop; }))
                return;
        }
        CapturedFrame frame;
        frame.image = std::move(image);
        frame.timestampUs = steadyMicroseconds();
        frame.frameRate = rate;
        // Each Motion-JPEG packet decodes to one picture, so the last packet fed holds this
        // picture and is marked as a key frame.
        if (keep)
            sink.deliverPacket(StreamPacket{m_decoder->lastPacket(), true, frame.timestampUs, rate,
                                            m_decoder->parameters()});
        sink.deliver(std::move(frame));
        // The next frame is due one period later. For example, with a 40 ms period, if decoding
        // took 120 ms then `now` is past `due`; `due` becomes `now`, and the spacing resumes at 40
        // ms from there.
        due += period;
        // More than a period behind: no burst to catch up, start again from now.
        const auto now = Clock::now();
        if (now > due)
            due = now;
    }
}
