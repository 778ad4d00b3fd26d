#include "platform/media/MpvDevice.h"

#include "platform/core/StandardDescriptors.h"
#include "platform/desktop/X11ErrorGuard.h"
#include "platform/media/Mci.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <clocale>
#include <cmath>

#include <mpv/client.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The seconds of a file whose headers give no length (a recording cut short
// before its index was written), counted from its packets: the end of the
// last packet of its first video stream, else of its first stream. 0 when
// the file is not a regular file or cannot be read.
double lengthFromPackets(const QString& path) {
    if (!QFileInfo(path).isFile())
        return 0.0;
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return 0.0;
    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = static_cast<int>(i);
            break;
        }
    }
    if (stream < 0 && format->nb_streams > 0)
        stream = 0;
    double seconds = 0.0;
    AVPacket* packet = stream >= 0 ? av_packet_alloc() : nullptr;
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE) {
                const int64_t end = at + std::max<int64_t>(packet->duration, 1);
                seconds = std::max(seconds, static_cast<double>(end) *
                                                av_q2d(format->streams[stream]->time_base));
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return seconds;
}

// Whether the headers of a file give its length. A recording cut short
// before its index was written has none, whatever a player estimates from
// the part it has read so far (which depends on how far it got).
bool headersGiveLength(const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0)
        return false;
    bool known = format->duration != AV_NOPTS_VALUE && format->duration > 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const int64_t d = format->streams[i]->duration;
        known = known || (d != AV_NOPTS_VALUE && d > 0);
    }
    avformat_close_input(&format);
    return known;
}

} // namespace

MpvDevice::MpvDevice(MciServiceOptions options) : m_options(std::move(options)) {}

MpvDevice::~MpvDevice() {
    if (!m_mpv)
        return;
    // After this returns libmpv no longer calls into this object.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
    // Its video output hands Xlib back the handler that exits on an error.
    X11ErrorGuard::reassert();
}

int MpvDevice::load(const QString& path, std::optional<qint64> parentWindow) {
    // libmpv parses numbers with the C library; it refuses to start
    // under a locale with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (!m_mpv)
        return MciErrPlayerFailure;
    if (!m_options.videoOutput.isEmpty())
        mpv_set_option_string(m_mpv, "vo", m_options.videoOutput.constData());
    else if (parentWindow) {
        // Only these outputs draw into a given window; on a display
        // without OpenGL mpv would otherwise fall back to one that opens
        // a window of its own.
        mpv_set_option_string(m_mpv, "vo", "gpu,xv,x11");
        // The one display context of the OpenGL output that draws into
        // an X11 window. Left to probe on its own, the output also tries
        // the Vulkan display context, which closes descriptor 0 when it
        // fails: whatever socket holds that number later (the X11
        // connection) is then cut.
        mpv_set_option_string(m_mpv, "gpu-context", "x11egl");
    }
    if (!m_options.audioOutput.isEmpty())
        mpv_set_option_string(m_mpv, "ao", m_options.audioOutput.constData());
    // Opened stopped at the start; at the end the last picture stays and
    // the player waits, as a media device does.
    mpv_set_option_string(m_mpv, "pause", "yes");
    mpv_set_option_string(m_mpv, "keep-open", "yes");
    mpv_set_option_string(m_mpv, "idle", "yes");
    mpv_set_option_string(m_mpv, "hr-seek", "yes");
    // Cover pictures of audio files would open a window of their own.
    mpv_set_option_string(m_mpv, "audio-display", "no");
    // Without a sound device a file still plays (in silence) rather
    // than stand still.
    mpv_set_option_string(m_mpv, "audio-fallback-to-null", "yes");
    mpv_set_option_string(m_mpv, "force-window", "no");
    mpv_set_option_string(m_mpv, "osd-level", "0");
    mpv_set_option_string(m_mpv, "input-default-bindings", "no");
    mpv_set_option_string(m_mpv, "input-vo-keyboard", "no");
    mpv_set_option_string(m_mpv, "input-cursor", "no");
    mpv_set_option_string(m_mpv, "ytdl", "no");
    mpv_set_option_string(m_mpv, "load-stats-overlay", "no");
    mpv_set_option_string(m_mpv, "load-osd-console", "no");
    mpv_set_option_string(m_mpv, "load-auto-profiles", "no");
    if (parentWindow) {
        int64_t wid = *parentWindow;
        mpv_set_option(m_mpv, "wid", MPV_FORMAT_INT64, &wid);
    }
    // Only fatal messages: libmpv reports each output it probes and
    // passes over as an error.
    mpv_request_log_messages(m_mpv, "fatal");
    const int initialised = mpv_initialize(m_mpv);
    keepStandardDescriptorsOpen();
    if (initialised < 0)
        return MciErrPlayerFailure;
    mpv_set_wakeup_callback(m_mpv, &MpvDevice::wakeup, this);

    const QByteArray file = path.toUtf8();
    const char* load[] = {"loadfile", file.constData(), nullptr};
    if (mpv_command(m_mpv, load) < 0)
        return MciErrNotPlayable;
    bool loaded = false;
    const bool settled = waitFor(
        [&](const mpv_event& e) {
            loaded = e.event_id == MPV_EVENT_FILE_LOADED;
            return loaded || e.event_id == MPV_EVENT_END_FILE || e.event_id == MPV_EVENT_SHUTDOWN;
        },
        m_options.loadTimeoutMs);
    if (!settled || !loaded)
        return MciErrNotPlayable;

    m_duration = std::max(0.0, doubleProperty("duration").value_or(0.0));
    // A recording cut short has no length in its headers.
    if (m_duration <= 0.0 || !headersGiveLength(path))
        m_duration = lengthFromPackets(path);
    const std::optional<QString> albumArt = stringProperty("current-tracks/video/albumart");
    m_hasVideo = albumArt && *albumArt != QLatin1String("yes");
    if (m_hasVideo) {
        const double fps = doubleProperty("container-fps").value_or(0.0);
        m_frameRate = fps > 0 ? fps : kAudioFrameRate;
        m_width = static_cast<int>(intProperty("width").value_or(0));
        m_height = static_cast<int>(intProperty("height").value_or(0));
    }
    return MciOk;
}

double MpvDevice::position() {
    if (m_held && m_mode != Mode::Playing)
        return *m_held;
    if (eofReached())
        return m_duration;
    const double t = doubleProperty("time-pos").value_or(m_held.value_or(0.0));
    return std::clamp(t, 0.0, m_duration);
}

MciDevice::Mode MpvDevice::mode() {
    if (m_mode == Mode::Playing && !m_held && eofReached())
        m_mode = Mode::Stopped;
    return m_mode;
}

QSize MpvDevice::pictureSize() const {
    return m_hasVideo ? QSize(m_width, m_height) : QSize();
}

int MpvDevice::play() {
    // A device parked at its end has nothing left to play.
    if (m_held && *m_held >= m_duration) {
        m_mode = Mode::Stopped;
        return MciOk;
    }
    m_held.reset();
    m_mode = Mode::Playing;
    return setFlag("pause", false);
}

int MpvDevice::pause() {
    if (mode() == Mode::Playing) {
        m_mode = Mode::Paused;
        return setFlag("pause", true);
    }
    return MciOk;
}

int MpvDevice::resume() {
    if (m_mode == Mode::Paused) {
        m_mode = Mode::Playing;
        return setFlag("pause", false);
    }
    return MciOk;
}

int MpvDevice::stop() {
    m_mode = Mode::Stopped;
    return setFlag("pause", true);
}

int MpvDevice::seek(double seconds) {
    // Until it plays again the device reports exactly this place, even when
    // the player settles on the frame before it.
    drainEvents();
    const int rc = stop();
    if (rc != MciOk)
        return rc;
    m_held = seconds;
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    const char* cmd[] = {"seek", target.constData(), "absolute+exact", nullptr};
    if (mpv_command(m_mpv, cmd) < 0)
        return MciErrPlayerFailure;
    bool seen = false;
    waitFor(
        [&](const mpv_event& e) {
            seen = seen || e.event_id == MPV_EVENT_SEEK;
            return (seen && e.event_id == MPV_EVENT_PLAYBACK_RESTART) ||
                   e.event_id == MPV_EVENT_END_FILE;
        },
        m_options.seekTimeoutMs);
    return MciOk;
}

int MpvDevice::setMute(bool mute) {
    return setFlag("mute", mute);
}

int MpvDevice::setVolume(int volume) {
    double percent = volume / 10.0;
    if (mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &percent) < 0)
        return MciErrPlayerFailure;
    m_volume = volume;
    return MciOk;
}

int MpvDevice::setSource(const QString& source) {
    // Through a pan filter; a file with fewer than two channels has nothing
    // to pan.
    // The player sets the source at every start; the same source again
    // must not rebuild the audio chain under a playing file.
    if (source == m_source)
        return MciOk;
    const char* filter = "";
    if (intProperty("audio-params/channel-count").value_or(0) >= 2) {
        if (source == QLatin1String("left"))
            filter = "lavfi=[pan=stereo|c0=c0|c1=c0]";
        else if (source == QLatin1String("right"))
            filter = "lavfi=[pan=stereo|c0=c1|c1=c1]";
        else if (source == QLatin1String("average"))
            filter = "lavfi=[pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1]";
    }
    if (mpv_set_property_string(m_mpv, "af", filter) < 0)
        return MciErrPlayerFailure;
    m_source = source;
    return MciOk;
}

void MpvDevice::wakeup(void* self) {
    auto* device = static_cast<MpvDevice*>(self);
    QMetaObject::invokeMethod(
        device, [device] { device->drainEvents(); }, Qt::QueuedConnection);
}

void MpvDevice::note(const mpv_event& e) {
    if (e.event_id == MPV_EVENT_LOG_MESSAGE) {
        const auto* message = static_cast<const mpv_event_log_message*>(e.data);
        qWarning("mpv %s: %s", message->prefix, QByteArray(message->text).trimmed().constData());
    }
}

void MpvDevice::drainEvents() {
    if (!m_mpv)
        return;
    for (;;) {
        const mpv_event* e = mpv_wait_event(m_mpv, 0);
        if (e->event_id == MPV_EVENT_NONE)
            return;
        note(*e);
    }
}

bool MpvDevice::waitFor(const std::function<bool(const mpv_event&)>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        const mpv_event* e = mpv_wait_event(m_mpv, static_cast<double>(left) / 1000.0);
        if (e->event_id == MPV_EVENT_NONE)
            continue;
        note(*e);
        if (done(*e))
            return true;
    }
}

bool MpvDevice::eofReached() const {
    int flag = 0;
    return mpv_get_property(m_mpv, "eof-reached", MPV_FORMAT_FLAG, &flag) >= 0 && flag;
}

int MpvDevice::setFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    return mpv_set_property(m_mpv, name, MPV_FORMAT_FLAG, &flag) < 0 ? MciErrPlayerFailure : MciOk;
}

std::optional<double> MpvDevice::doubleProperty(const char* name) const {
    double value = 0;
    if (mpv_get_property(m_mpv, name, MPV_FORMAT_DOUBLE, &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> MpvDevice::intProperty(const char* name) const {
    int64_t value = 0;
    if (mpv_get_property(m_mpv, name, MPV_FORMAT_INT64, &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<QString> MpvDevice::stringProperty(const char* name) const {
    char* value = mpv_get_property_string(m_mpv, name);
    if (!value)
        return std::nullopt;
    QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}
