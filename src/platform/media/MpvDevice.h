#pragma once

#include "platform/media/MciDevice.h"
#include "platform/media/MciServiceOptions.h"

#include <QObject>
#include <functional>
#include <optional>

struct mpv_event;
struct mpv_handle;

// A device of the media control service that plays its file through one
// libmpv player of its own (MciDevice has the contract).
//
// The player opens paused at the start and, at the end, keeps the last
// picture and waits (libmpv's "keep-open"), as a media device does. The
// length is the player's; a file whose headers give none (a recording cut
// short before its index was written) is measured from its packets. Frames
// are counted at the container's frame rate.
//
// Threading: user-interface thread only. libmpv's wakeup callback only posts
// to this object's thread, where the player's events are drained; a post
// that arrives after the device is gone is dropped with it. "load" and
// "seek" wait (bounded by the options' time-outs) for the player, processing
// its events. Errors are MciError codes: a player that cannot be made or
// refuses a request gives MciErrPlayerFailure, a file it cannot load
// MciErrNotPlayable; libmpv's fatal messages go to the Qt log.
class MpvDevice final : public QObject, public MciDevice {
public:
    // Frames a second of a file without video: one frame is 40 ms exactly.
    static constexpr double kAudioFrameRate = 25.0;

    explicit MpvDevice(MciServiceOptions options);
    ~MpvDevice() override;

    MpvDevice(const MpvDevice&) = delete;
    MpvDevice& operator=(const MpvDevice&) = delete;

    int load(const QString& path, std::optional<qint64> parentWindow) override;

    double duration() const override { return m_duration; }
    double frameRate() const override { return m_frameRate; }
    double position() override;
    Mode mode() override;
    QSize pictureSize() const override;

    int play() override;
    int pause() override;
    int resume() override;
    int stop() override;
    int seek(double seconds) override;

    int setMute(bool mute) override;
    int setVolume(int volume) override;
    int volume() const override { return m_volume; }
    int setSource(const QString& source) override;

private:
    static void wakeup(void* self);
    static void note(const mpv_event& e);

    void drainEvents();
    // Processes events until `done` accepts one or the time runs out.
    bool waitFor(const std::function<bool(const mpv_event&)>& done, int timeoutMs);
    bool eofReached() const;
    int setFlag(const char* name, bool value);
    std::optional<double> doubleProperty(const char* name) const;
    std::optional<qint64> intProperty(const char* name) const;
    std::optional<QString> stringProperty(const char* name) const;

    MciServiceOptions m_options;
    mpv_handle* m_mpv = nullptr;
    double m_duration = 0;
    double m_frameRate = kAudioFrameRate;
    bool m_hasVideo = false;
    int m_width = 0;
    int m_height = 0;
    Mode m_mode = Mode::Stopped;
    std::optional<double> m_held; // seconds, set by a seek until the next play
    int m_volume = 1000;
    QString m_source = QStringLiteral("stereo");
};
