#include "platform/avi/FfmpegAviWriter.h"

#include "platform/avi/RecordingEncoder.h"
#include "platform/capture/CaptureDevice.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace {

// The longest gap before one frame: the AVI muxer fills at most 60000
// missing frames at once, and MPEG-4 part 2 cannot code more than an hour
// between two frames.
int64_t maxGapFrames(int rate) {
    return std::min<int64_t>(60000, int64_t{3599} * rate);
}

// Room behind a line that swscale may read past its end.
constexpr size_t kLinePadding = 64;

QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

int keyInterval(RecordingCodec codec, int rate) {
    return codec == RecordingCodec::Xvid ? FfmpegAviWriter::kXvidKeyInterval
                                         : FfmpegAviWriter::kMsvideo1KeySeconds * rate;
}

} // namespace

// One open recording: the output file, the encoder once the first frame has
// come, and the writer thread with its queue. The FFmpeg objects belong to
// the writer thread while it runs and to the owner before and after.
class FfmpegAviWriter::Recording {
public:
    Recording(const QString& path, RecordingCodec codec);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void push(const CapturedFrame& frame);
    void pushPacket(const StreamPacket& packet);
    // The stream of the packets the recording took so far (owner's side);
    // null before the first.
    std::shared_ptr<const AVCodecParameters> packetStream;
    bool waitingForKey = false; // the stream changed: skip to its next key frame
    void drain();
    // Ends the recording: waits for every queued frame, writes the index and
    // releases the file; throws the writer thread's error afterwards.
    void finish();

private:
    struct Entry {
        CapturedFrame frame;
        StreamPacket packet;
        bool isPacket = false;
    };

    void run();
    void encode(const CapturedFrame& frame);
    void copy(const StreamPacket& packet);
    int64_t place(qint64 timestampUs);
    void openEncoder(const CapturedFrame& first);
    void openMuxer(qint64 originUs, double frameRate,
                   const std::function<void(AVCodecParameters*)>& describe);
    const QImage& rescale(const QImage& rgb);
    void writePacket(const RecordingPacket& packet);
    void endStream();
    void release();
    [[noreturn]] void fail(const QString& what, int code) const;
    [[noreturn]] void fail(const QString& what, const RecordingEncoderError& error) const;

    const QString m_path;
    const RecordingCodec m_codec;

    // Owned by the writer thread while it runs.
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<RecordingEncoder> m_encoder;
    std::shared_ptr<const AVCodecParameters> m_copyStream; // a camera's packets: their stream
    // Only for frames of another size than the first.
    SwsContext* m_scaler = nullptr;
    std::vector<uint8_t> m_lastLine; // the source's last line, with room behind it
    QImage m_scaled;
    int m_width = 0; // the size of the pictures the encoder takes
    int m_height = 0;
    int m_rate = kDefaultRecordingRate;
    qint64 m_originUs = 0; // the capture time of pts 0
    int64_t m_lastPts = -1;
    bool m_headerWritten = false;
    bool m_trailerWritten = false;
    int64_t m_packetsWritten = 0;

    // Shared between the owner and the writer thread.
    std::mutex m_mutex;
    std::condition_variable m_work;  // a frame or the end has been queued
    std::condition_variable m_space; // the queue has room, or the thread failed
    std::condition_variable m_idle;  // nothing is queued or being encoded
    std::deque<Entry> m_queue;
    size_t m_queuedFrames = 0; // entries of the queue that are frames
    bool m_busy = false;
    bool m_ending = false;
    bool m_failed = false;
    QString m_error;

    std::thread m_thread;
};

FfmpegAviWriter::Recording::Recording(const QString& path, RecordingCodec codec)
    : m_path(path), m_codec(codec) {
    if (!RecordingEncoder::available(codec))
        throw AviError(QStringLiteral("No encoder for the recording %1").arg(path));
    // The "file:" prefix keeps a colon in the name from being read as a
    // protocol; the file protocol truncates an existing file.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avio_open(&m_io, url.constData(), AVIO_FLAG_WRITE);
    if (opened < 0)
        throw AviError(
            QStringLiteral("Cannot create the recording %1: %2").arg(path, avErrorText(opened)));
    m_thread = std::thread([this] { run(); });
}

FfmpegAviWriter::Recording::~Recording() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_work.notify_all();
        m_thread.join();
    }
    release();
}

void FfmpegAviWriter::Recording::push(const CapturedFrame& frame) {
    if (frame.image.isNull())
        throw AviError(
            QStringLiteral("A frame without a picture for the recording %1").arg(m_path));
    std::unique_lock lock(m_mutex);
    m_space.wait(
        lock, [this] { return m_failed || m_queuedFrames < static_cast<size_t>(kQueueCapacity); });
    if (m_failed)
        throw AviError(m_error);
    m_queue.push_back(Entry{frame, {}, false});
    ++m_queuedFrames;
    lock.unlock();
    m_work.notify_one();
}

void FfmpegAviWriter::Recording::pushPacket(const StreamPacket& packet) {
    if (packet.data.isEmpty() || !packet.stream)
        throw AviError(QStringLiteral("An empty packet for the recording %1").arg(m_path));
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [this] {
        return m_failed || m_queue.size() < static_cast<size_t>(kPacketQueueCapacity);
    });
    if (m_failed)
        throw AviError(m_error);
    m_queue.push_back(Entry{{}, packet, true});
    lock.unlock();
    m_work.notify_one();
}

void FfmpegAviWriter::Recording::drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_failed || (m_queue.empty() && !m_busy); });
    if (m_failed)
        throw AviError(m_error);
}

void FfmpegAviWriter::Recording::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_work.notify_all();
    m_thread.join();

    // After a failure the file keeps what reached it; an index makes it
    // seekable when the muxer still can write one.
    if (m_headerWritten && !m_trailerWritten)
        av_write_trailer(m_format);
    const int64_t packets = m_packetsWritten;
    const int closed = avio_closep(&m_io);
    release();
    if (packets == 0)
        QFile::remove(m_path);
    if (m_failed)
        throw AviError(m_error);
    if (closed < 0)
        fail(QStringLiteral("Cannot close the recording %1"), closed);
}

void FfmpegAviWriter::Recording::run() {
    try {
        for (;;) {
            Entry entry;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                entry = std::move(m_queue.front());
                m_queue.pop_front();
                if (!entry.isPacket)
                    --m_queuedFrames;
                m_busy = true;
            }
            m_space.notify_one();
            if (entry.isPacket)
                copy(entry.packet);
            else
                encode(entry.frame);
            entry = {}; // hand the picture back before reporting idle
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
        endStream();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_error = QString::fromUtf8(e.what());
            m_queue.clear();
            m_queuedFrames = 0;
            m_busy = false;
        }
        m_space.notify_all();
        m_idle.notify_all();
    }
}

int64_t FfmpegAviWriter::Recording::place(qint64 timestampUs) {
    const double frames = static_cast<double>(timestampUs - m_originUs) * m_rate / 1e6;
    int64_t pts = std::llround(frames);
    if (m_lastPts >= 0) {
        const int64_t latest = m_lastPts + maxGapFrames(m_rate);
        if (pts > latest) {
            // The stall is cut short: the time line restarts at this frame.
            pts = latest;
            m_originUs = timestampUs - std::llround(static_cast<double>(pts) * 1e6 / m_rate);
        }
        pts = std::max(pts, m_lastPts + 1);
    }
    m_lastPts = pts;
    return pts;
}

void FfmpegAviWriter::Recording::copy(const StreamPacket& packet) {
    if (m_encoder)
        throw AviError(
            QStringLiteral("The recording %1 takes frames, not a camera's packets").arg(m_path));
    if (!m_headerWritten) {
        m_copyStream = packet.stream;
        openMuxer(packet.timestampUs, packet.frameRate, [&](AVCodecParameters* par) {
            if (avcodec_parameters_copy(par, packet.stream.get()) < 0)
                fail(QStringLiteral("Cannot set up the recording %1"), AVERROR(ENOMEM));
            par->codec_tag = 0; // the muxer's own tag for the codec
        });
    } else if (packet.stream != m_copyStream) {
        const AVCodecParameters& was = *m_copyStream;
        const AVCodecParameters& now = *packet.stream;
        if (was.codec_id != now.codec_id || was.width != now.width || was.height != now.height)
            throw AviError(
                QStringLiteral(
                    "The camera's stream changed (codec or size) during the recording %1")
                    .arg(m_path));
        m_copyStream = packet.stream;
    }
    const int64_t pts = place(packet.timestampUs);
    writePacket(RecordingPacket{reinterpret_cast<const uint8_t*>(packet.data.constData()),
                                static_cast<size_t>(packet.data.size()), pts, packet.key});
}

void FfmpegAviWriter::Recording::encode(const CapturedFrame& frame) {
    if (m_copyStream)
        throw AviError(
            QStringLiteral("The recording %1 takes a camera's packets, not frames").arg(m_path));
    if (!m_encoder)
        openEncoder(frame);
    const int64_t pts = place(frame.timestampUs);

    // Frames come as RGB888, which the encoders read in place; anything else
    // is converted first.
    const QImage rgb = frame.image.format() == QImage::Format_RGB888
                           ? frame.image
                           : frame.image.convertToFormat(QImage::Format_RGB888);
    const QImage& picture = rgb.width() == m_width && rgb.height() == m_height ? rgb : rescale(rgb);
    try {
        m_encoder->encode(picture.constBits(), picture.bytesPerLine(), pts,
                          [this](const RecordingPacket& packet) { writePacket(packet); });
    } catch (const RecordingEncoderError& e) {
        fail(QStringLiteral("Cannot encode a frame of the recording %1"), e);
    }
}

void FfmpegAviWriter::Recording::openEncoder(const CapturedFrame& first) {
    m_width = first.image.width();
    m_height = first.image.height();
    const int rate = first.frameRate > 0
                         ? std::max(1, static_cast<int>(std::lround(first.frameRate)))
                         : kDefaultRecordingRate;
    try {
        m_encoder = RecordingEncoder::open(RecordingEncoder::Settings{
            m_codec, m_width, m_height, rate, keyInterval(m_codec, rate)});
    } catch (const RecordingEncoderError& e) {
        fail(QStringLiteral("Cannot open the encoder of the recording %1"), e);
    }
    openMuxer(first.timestampUs, first.frameRate, [this](AVCodecParameters* par) {
        try {
            m_encoder->describe(par);
        } catch (const RecordingEncoderError& e) {
            fail(QStringLiteral("Cannot set up the recording %1"), e);
        }
    });
}

void FfmpegAviWriter::Recording::openMuxer(
    qint64 originUs, double frameRate, const std::function<void(AVCodecParameters*)>& describe) {
    m_rate = frameRate > 0 ? std::max(1, static_cast<int>(std::lround(frameRate)))
                           : kDefaultRecordingRate;
    m_originUs = originUs;
    const int allocated = avformat_alloc_output_context2(&m_format, nullptr, "avi", nullptr);
    if (allocated < 0)
        fail(QStringLiteral("Cannot set up the recording %1"), allocated);
    m_format->pb = m_io;
    m_stream = avformat_new_stream(m_format, nullptr);
    m_packet = av_packet_alloc();
    if (!m_stream || !m_packet)
        fail(QStringLiteral("Cannot set up the recording %1"), AVERROR(ENOMEM));
    describe(m_stream->codecpar);
    m_stream->time_base = AVRational{1, m_rate};
    m_stream->avg_frame_rate = AVRational{m_rate, 1};
    m_stream->r_frame_rate = AVRational{m_rate, 1};
    const int header = avformat_write_header(m_format, nullptr);
    if (header < 0)
        fail(QStringLiteral("Cannot write the recording %1"), header);
    m_headerWritten = true;
    avio_flush(m_io);
}

const QImage& FfmpegAviWriter::Recording::rescale(const QImage& rgb) {
    m_scaler =
        sws_getCachedContext(m_scaler, rgb.width(), rgb.height(), AV_PIX_FMT_RGB24, m_width,
                             m_height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        fail(QStringLiteral("Cannot scale a frame of the recording %1"), AVERROR(EINVAL));
    // swscale writes a little past the end of the last line: one line more
    // than the picture, which the encoder does not read.
    if (m_scaled.isNull())
        m_scaled = QImage(m_width, m_height + 1, QImage::Format_RGB888);
    uint8_t* out[] = {m_scaled.bits()};
    const int outStride[] = {static_cast<int>(m_scaled.bytesPerLine())};
    // swscale's vector code also reads up to 16 bytes past the end of a
    // line, which for the last line is past the end of the QImage's memory.
    // All lines but the last are read in place; the last one from a copy
    // with room behind it.
    const int stride = static_cast<int>(rgb.bytesPerLine());
    const int last = rgb.height() - 1;
    if (last > 0) {
        const uint8_t* lines[] = {rgb.constBits()};
        if (sws_scale(m_scaler, lines, &stride, 0, last, out, outStride) < 0)
            fail(QStringLiteral("Cannot scale a frame of the recording %1"), AVERROR(EINVAL));
    }
    m_lastLine.resize(static_cast<size_t>(stride) + kLinePadding);
    std::memcpy(m_lastLine.data(), rgb.constScanLine(last), static_cast<size_t>(stride));
    const uint8_t* line[] = {m_lastLine.data()};
    if (sws_scale(m_scaler, line, &stride, last, 1, out, outStride) < 0)
        fail(QStringLiteral("Cannot scale a frame of the recording %1"), AVERROR(EINVAL));
    return m_scaled;
}

void FfmpegAviWriter::Recording::writePacket(const RecordingPacket& packet) {
    // The muxer only reads the bytes; the packet does not own them.
    m_packet->data = const_cast<uint8_t*>(packet.data);
    m_packet->size = static_cast<int>(packet.size);
    m_packet->pts = av_rescale_q(packet.pts, AVRational{1, m_rate}, m_stream->time_base);
    m_packet->dts = m_packet->pts;
    m_packet->duration = av_rescale_q(1, AVRational{1, m_rate}, m_stream->time_base);
    m_packet->flags = packet.key ? AV_PKT_FLAG_KEY : 0;
    m_packet->stream_index = m_stream->index;
    const int written = av_write_frame(m_format, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (written < 0)
        fail(QStringLiteral("Cannot write the recording %1"), written);
    // Each packet goes to the disk at once, so a crash loses at most the
    // frame in flight.
    avio_flush(m_io);
    if (m_io->error < 0)
        fail(QStringLiteral("Cannot write the recording %1"), m_io->error);
    ++m_packetsWritten;
}

void FfmpegAviWriter::Recording::endStream() {
    if (!m_headerWritten)
        return;
    try {
        if (m_encoder)
            m_encoder->finish([this](const RecordingPacket& packet) { writePacket(packet); });
    } catch (const RecordingEncoderError& e) {
        fail(QStringLiteral("Cannot encode a frame of the recording %1"), e);
    }
    const int trailer = av_write_trailer(m_format);
    m_trailerWritten = true;
    if (trailer < 0)
        fail(QStringLiteral("Cannot write the index of the recording %1"), trailer);
    avio_flush(m_io);
    if (m_io->error < 0)
        fail(QStringLiteral("Cannot write the recording %1"), m_io->error);
}

void FfmpegAviWriter::Recording::release() {
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scaled = QImage();
    av_packet_free(&m_packet);
    m_encoder.reset();
    m_copyStream.reset();
    if (m_format) {
        m_format->pb = nullptr; // the file is ours to close
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    avio_closep(&m_io);
}

void FfmpegAviWriter::Recording::fail(const QString& what, int code) const {
    throw AviError(what.arg(m_path) + QStringLiteral(": ") + avErrorText(code));
}

void FfmpegAviWriter::Recording::fail(const QString& what,
                                      const RecordingEncoderError& error) const {
    throw AviError(what.arg(m_path) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
}

FfmpegAviWriter::FfmpegAviWriter() = default;

FfmpegAviWriter::~FfmpegAviWriter() {
    try {
        close();
    } catch (const AviError&) {
        // Nobody is left to tell.
    }
}

void FfmpegAviWriter::create(const QString& path, const QString& codec) {
    RecordingCodec chosen;
    if (codec.compare(QLatin1String("msvc"), Qt::CaseInsensitive) == 0)
        chosen = RecordingCodec::Msvideo1;
    else if (codec.compare(QLatin1String("Xvid"), Qt::CaseInsensitive) == 0)
        chosen = RecordingCodec::Xvid;
    else
        throw AviError(
            QStringLiteral("Unknown codec \"%1\" for the recording %2").arg(codec, path));
    close();
    m_recording = std::make_unique<Recording>(path, chosen);
}

void FfmpegAviWriter::append(const CapturedFrame& frame) {
    if (m_recording)
        m_recording->push(frame);
}

void FfmpegAviWriter::appendPacket(const StreamPacket& packet) {
    // The packets since the last key frame of the newest stream.
    const bool otherStream = !m_held.empty() && m_held.front().stream != packet.stream;
    if (packet.key || otherStream || m_held.size() >= kMaxHeldPackets ||
        m_heldBytes + packet.data.size() > kMaxHeldBytes) {
        m_held.clear();
        m_heldBytes = 0;
    }
    if (packet.key || !m_held.empty()) {
        m_held.push_back(packet);
        m_heldBytes += packet.data.size();
    }
    if (!m_recording)
        return;
    Recording& r = *m_recording;
    if (r.packetStream && packet.stream != r.packetStream && !packet.key)
        r.waitingForKey = true; // another connection: from its key frame on
    if (r.waitingForKey && !packet.key)
        return;
    r.waitingForKey = false;
    if (!r.packetStream) {
        // A recording begins with the key frame held and what followed it.
        if (m_held.empty())
            return;
        r.packetStream = packet.stream;
        for (const StreamPacket& held : m_held)
            r.pushPacket(held);
        return;
    }
    r.packetStream = packet.stream;
    r.pushPacket(packet);
}

void FfmpegAviWriter::drain() {
    if (m_recording)
        m_recording->drain();
}

void FfmpegAviWriter::close() {
    if (!m_recording)
        return;
    const std::unique_ptr<Recording> ending = std::move(m_recording);
    ending->finish();
}
