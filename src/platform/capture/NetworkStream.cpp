/*
 * Opens one camera connection through libavformat and turns it into pictures or raw packets. The
 * constructor allocates State and installs State::interrupt, so any blocking library call ends
 * once the stop flag is set or deadlineUs passes. It then opens the address with protocol options,
 * picks the best video stream, and builds a FrameDecoder and a shared copy of the codec
 * parameters. next() and nextPacket() reset the deadline before reading. nextPacket() leaves its
 * packet held so that decodeLast() can decode it; the next call releases it. Library error codes
 * are sorted into NetworkFailure kinds, and every message passes through password masking.
 */
#include "platform/capture/NetworkStream.h"

#include "platform/capture/FrameDecoder.h"

#include <chrono>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// Microseconds on the steady clock, the unit of deadlineUs, so changes to the wall clock never
// move a deadline.
qint64 nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The log callback: FFmpeg's default line, with passwords masked.
void maskedLog(void* avcl, int level, const char* format, va_list args) {
    // Lines above the library's current log level are dropped before any formatting is done.
    if (level > av_log_get_level())
        return;
    // Static: connection threads may log at once. The mutex keeps each line whole and guards
    // `prefix`, which av_log_format_line carries from call to call to know whether the next text
    // starts a new line.
    static std::mutex mutex;
    static int prefix = 1;
    char line[2048];
    std::lock_guard lock(mutex);
    av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
    // Masking the finished line catches a password whether it came from the format or from its
    // arguments.
    const QByteArray out = NetworkAddress::maskedInText(QString::fromUtf8(line)).toUtf8();
    std::fputs(out.constData(), stderr);
}

} // namespace

// Both what() and detail() are masked, so a password cannot show up in either of them.
NetworkError::NetworkError(NetworkFailure kind, const QString& detail)
    : std::runtime_error(NetworkAddress::maskedInText(detail).toStdString()), m_kind(kind),
      m_detail(NetworkAddress::maskedInText(detail)) {}

// Other, and any value not listed, falls through to the general message after the switch.
QString networkFailureText(NetworkFailure kind) {
    switch (kind) {
    case NetworkFailure::Unreachable:
        return QStringLiteral("无法到达摄像机：地址不可达（请检查 IP 地址或主机名和网络连接）。");
    case NetworkFailure::Refused:
        return QStringLiteral("摄像机拒绝连接：该端口没有服务（请检查端口号）。");
    case NetworkFailure::TimedOut:
        return QStringLiteral("连接超时：摄像机没有及时应答。");
    case NetworkFailure::LoginRefused:
        return QStringLiteral("登录被拒绝：用户名或密码错误。");
    case NetworkFailure::NotVideo:
        return QStringLiteral("该地址不是视频流（请检查地址的路径）。");
    case NetworkFailure::UnsupportedCodec:
        return QStringLiteral("不支持该摄像机的视频编码。");
    case NetworkFailure::Ended:
        return QStringLiteral("摄像机断开了连接。");
    case NetworkFailure::Reordered:
        return QStringLiteral("视频流含有B帧，不能原样保存，改为重新压缩录像。");
    case NetworkFailure::Other:
        break;
    }
    return QStringLiteral("无法连接摄像机。");
}

struct NetworkStream::State {
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    std::shared_ptr<const AVCodecParameters> parameters;
    bool packetHeld = false; // `packet` holds what nextPacket() gave last
    int64_t lastPts = AV_NOPTS_VALUE;
    std::unique_ptr<FrameDecoder> decoder;
    int stream = -1;
    const std::atomic<bool>* stop = nullptr;
    // Moment on nowUs()'s clock after which interrupt() cuts the current library call. It is set
    // before the opening, before each next() or nextPacket(), and at destruction.
    std::atomic<qint64> deadlineUs{0};

    // A non-zero return makes the library give up the blocking call. Callers then check the stop
    // flag before the deadline, because a set flag and a passed deadline both end up here.
    static int interrupt(void* self) {
        const auto* s = static_cast<const State*>(self);
        return (s->stop && s->stop->load()) || nowUs() > s->deadlineUs.load() ? 1 : 0;
    }
    bool timedOut() const { return nowUs() > deadlineUs.load(); }
    // Reads the next packet of any stream into `packet` within the deadline
    // set; a failure throws NetworkError naming its cause.
    void read(int readMs);
    // Lets go of the packet nextPacket() gave last.
    void releaseHeld() {
        if (packetHeld)
            av_packet_unref(packet);
        packetHeld = false;
    }
    bool stopped() const { return stop && stop->load(); }

    // Half a second for the closing request, because the last deadline may already have passed and
    // interrupt() would otherwise cut the close short at once.
    ~State() {
        // Closing may send a last request (RTSP's TEARDOWN): it gets a
        // short deadline of its own.
        deadlineUs = nowUs() + 500000;
        avformat_close_input(&format);
        av_packet_free(&packet);
    }
};

namespace {

// Sorts errno-style and HTTP codes into the kinds shown to the user; anything unlisted becomes
// Other. For example, an HTTP 401 answer gives LoginRefused, and a 404 or an unknown protocol
// gives NotVideo.
NetworkFailure kindOf(int code) {
    switch (code) {
    case AVERROR(ECONNREFUSED):
        return NetworkFailure::Refused;
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTDOWN):
    case AVERROR(EADDRNOTAVAIL):
        return NetworkFailure::Unreachable;
    case AVERROR(ETIMEDOUT):
        return NetworkFailure::TimedOut;
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return NetworkFailure::LoginRefused;
    case AVERROR_INVALIDDATA:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR(ENOENT):
        return NetworkFailure::NotVideo;
    case AVERROR_DECODER_NOT_FOUND:
        return NetworkFailure::UnsupportedCodec;
    case AVERROR_EOF:
        return NetworkFailure::Ended;
    default:
        return NetworkFailure::Other;
    }
}

} // namespace

void NetworkStream::State::read(int readMs) {
    const int r = av_read_frame(format, packet);
    if (r >= 0)
        return;
    // A stop is reported as such before the time-out test, since a set flag also makes the call
    // fail through interrupt().
    if (stopped())
        throw NetworkError(NetworkFailure::Other, QStringLiteral("stopped"));
    if (timedOut() || r == AVERROR_EXIT)
        throw NetworkError(NetworkFailure::TimedOut,
                           QStringLiteral("no picture for %1 s").arg(readMs / 1000.0));
    // For example, the camera closing its side gives AVERROR_EOF and so Ended.
    throw NetworkError(r == AVERROR_EOF ? NetworkFailure::Ended : kindOf(r),
                       QStringLiteral("reading the stream: %1").arg(ffmpegText(r)));
}

void NetworkStream::maskLogPasswords() {
    static std::once_flag once;
    // The log callback is process-wide in FFmpeg, so it is installed once, whichever stream comes
    // first.
    std::call_once(once, [] { av_log_set_callback(&maskedLog); });
}

NetworkStream::NetworkStream(const NetworkCamera& camera, int connectMs,
                             const std::atomic<bool>& stop, const QString& address)
    : m_state(std::make_unique<State>()) {
    maskLogPasswords();
    State& s = *m_state;
    s.stop = &stop;
    // One deadline covers both the opening and the probing of the stream's information.
    s.deadlineUs = nowUs() + qint64(connectMs) * 1000;
    s.format = avformat_alloc_context();
    s.packet = av_packet_alloc();
    if (!s.format || !s.packet)
        throw NetworkError(NetworkFailure::Other, QStringLiteral("out of memory"));
    // opaque points at the heap-allocated State, whose address stays fixed for the connection's
    // life; ~State closes `format` before State itself goes.
    s.format->interrupt_callback.callback = &State::interrupt;
    s.format->interrupt_callback.opaque = &s;

    // A non-empty `address` (the second stream) replaces the camera's own while keeping its login
    // and transport.
    NetworkCamera target = camera;
    if (!address.isEmpty())
        target.address = address;
    const QString scheme = target.address.section(QLatin1Char(':'), 0, 0).toLower();
    // These options take microseconds: a connectMs of 10000 becomes "10000000".
    const QByteArray ioTimeoutUs = QByteArray::number(qint64(connectMs) * 1000);
    AVDictionary* options = nullptr;
    if (scheme == QLatin1String("rtsp")) {
        av_dict_set(&options, "rtsp_transport",
                    camera.transport == NetworkCamera::Transport::Udp ? "udp" : "tcp", 0);
        av_dict_set(&options, "timeout", ioTimeoutUs.constData(), 0);
    } else {
        av_dict_set(&options, "rw_timeout", ioTimeoutUs.constData(), 0);
        // A Motion-JPEG stream over HTTP ("multipart/x-mixed-replace").
        av_dict_set(&options, "reconnect", "0", 0);
    }
    // Small probing: a camera's stream says what it is in its first frames.
    av_dict_set(&options, "probesize", "1000000", 0);
    av_dict_set(&options, "analyzeduration", "2000000", 0);
    const QByteArray url = NetworkAddress::withLogin(target);
    int r = avformat_open_input(&s.format, url.constData(), nullptr, &options);
    // Options the library did not use stay in the dictionary, which is freed whether the open
    // succeeded or not.
    av_dict_free(&options);
    // Same order as State::read(): stopped first, then the time-out, then the library's own code.
    auto fail = [&](int code, const QString& what) -> NetworkError {
        if (s.stopped())
            return NetworkError(NetworkFailure::Other, QStringLiteral("stopped"));
        if (s.timedOut() || code == AVERROR_EXIT)
            return NetworkError(
                NetworkFailure::TimedOut,
                QStringLiteral("%1: no answer within %2 s").arg(what).arg(connectMs / 1000.0));
        return NetworkError(kindOf(code), QStringLiteral("%1: %2").arg(what, ffmpegText(code)));
    };
    if (r < 0) {
        // A failed avformat_open_input frees the context itself; nulling it keeps ~State from
        // closing it a second time.
        s.format = nullptr; // freed by a failed open
        throw fail(r, QStringLiteral("opening the stream"));
    }
    r = avformat_find_stream_info(s.format, nullptr);
    if (r < 0)
        throw fail(r, QStringLiteral("reading the stream"));
    // A negative result means the input has no video stream the library could pick.
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0)
        throw NetworkError(NetworkFailure::NotVideo, QStringLiteral("the stream holds no video"));
    const AVStream* video = s.format->streams[s.stream];
    const AVCodecParameters& par = *video->codecpar;
    try {
        // Any exception from FrameDecoder is reported as an undecodable codec.
        s.decoder = std::make_unique<FrameDecoder>(par);
    } catch (const std::exception& e) {
        throw NetworkError(NetworkFailure::UnsupportedCodec, QString::fromUtf8(e.what()));
    }
    // A copy owned by a shared_ptr with a freeing deleter lets each StreamPacket keep the stream's
    // description after this connection is gone.
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (!copy || avcodec_parameters_copy(copy, &par) < 0) {
        avcodec_parameters_free(&copy);
        throw NetworkError(NetworkFailure::Other, QStringLiteral("out of memory"));
    }
    s.parameters = std::shared_ptr<const AVCodecParameters>(copy, [](const AVCodecParameters* p) {
        auto* owned = const_cast<AVCodecParameters*>(p);
        avcodec_parameters_free(&owned);
    });
    // The codec's short name in capitals, e.g. "h264" becomes "H264".
    m_info.codec = QString::fromLatin1(avcodec_get_name(par.codec_id)).toUpper();
    m_info.width = par.width;
    m_info.height = par.height;
    // avg_frame_rate is tried first, then r_frame_rate; a rate with a non-positive part or above
    // 240 is passed over. For example, 25/1 gives 25 and 90000/1 is skipped; if both fail,
    // frameRate stays 0.
    for (const AVRational rate : {video->avg_frame_rate, video->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) <= 240) {
            m_info.frameRate = av_q2d(rate);
            break;
        }
    }
}

NetworkStream::~NetworkStream() = default;

QImage NetworkStream::next(QSize size, int readMs) {
    State& s = *m_state;
    // A packet still held from nextPacket() is let go first so that `packet` can be reused.
    s.releaseHeld();
    // An empty size means the stream's own: for a 1920x1080 stream, QSize() decodes at 1920x1080.
    const QSize wanted = size.isEmpty() ? QSize(m_info.width, m_info.height) : size;
    // readMs bounds the whole loop, however many packets it takes to get one picture.
    s.deadlineUs = nowUs() + qint64(readMs) * 1000;
    for (;;) {
        // Pictures the decoder already holds are taken first; only when it has none is another
        // packet read and fed to it.
        QImage image = s.decoder->receive(wanted);
        if (!image.isNull())
            return image;
        s.read(readMs);
        // A packet the decoder refuses is damaged data; the next one may do.
        if (s.packet->stream_index == s.stream)
            s.decoder->send(s.packet, wanted);
        av_packet_unref(s.packet);
    }
}

StreamPacket NetworkStream::nextPacket(int readMs) {
    State& s = *m_state;
    s.releaseHeld();
    s.deadlineUs = nowUs() + qint64(readMs) * 1000;
    for (;;) {
        s.read(readMs);
        // Packets of other streams, such as audio, and empty packets are skipped within the same
        // deadline.
        if (s.packet->stream_index != s.stream || s.packet->size <= 0) {
            av_packet_unref(s.packet);
            continue;
        }
        // Kept so that decodeLast() can still decode it; the next read or decodeLast() lets it go.
        s.packetHeld = true;
        StreamPacket out;
        out.data = QByteArray(reinterpret_cast<const char*>(s.packet->data), s.packet->size);
        out.key = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
        // The arrival moment, not the packet's own timestamp.
        out.timestampUs = nowUs();
        out.frameRate = m_info.frameRate;
        out.stream = s.parameters;
        // Pictures sent out of their order (B-frames) the stream's header
        // did not announce.
        const int64_t pts = s.packet->pts;
        if (pts != AV_NOPTS_VALUE) {
            // A presentation time below the previous one means pictures arrive out of order: for
            // example, 3000 after 6000 throws Reordered.
            if (s.lastPts != AV_NOPTS_VALUE && pts < s.lastPts)
                throw NetworkError(NetworkFailure::Reordered,
                                   QStringLiteral("the %1 stream has B-frames, whose order an "
                                                  "AVI index cannot keep")
                                       .arg(m_info.codec));
            s.lastPts = pts;
        }
        return out;
    }
}

QImage NetworkStream::decodeLast(QSize size) {
    State& s = *m_state;
    if (!s.packetHeld)
        return {};
    const QSize wanted = size.isEmpty() ? QSize(m_info.width, m_info.height) : size;
    // Works once per packet: afterwards nothing is held, and a second call returns a null image.
    s.decoder->send(s.packet, wanted);
    av_packet_unref(s.packet);
    s.packetHeld = false;
    return s.decoder->receive(wanted);
}

std::optional<QString> NetworkStream::passthroughProblem() const {
    const AVCodecParameters& par = *m_state->parameters;
    const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
    // Only a result of 1 means the AVI muxer accepts the codec; 0 or a negative code counts as
    // refusal, as does a missing AVI muxer.
    if (!avi || avformat_query_codec(avi, par.codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return QStringLiteral("an AVI file cannot hold %1 video").arg(m_info.codec);
    // A positive video_delay means the header announces reordered pictures; reordering it does not
    // announce is caught in nextPacket().
    if (par.video_delay > 0)
        return QStringLiteral("the %1 stream has B-frames, whose order an AVI index cannot keep")
            .arg(m_info.codec);
    return std::nullopt;
}
