#pragma once

#include <QSize>
#include <QString>
#include <optional>

// One open device of the media control service: a player with one file
// loaded, driven by the command interpreter (MciService), which owns it from
// "open" to "close". MpvDevice is the real one; tests of the interpreter use
// a fake.
//
// Times are seconds; the interpreter converts them to and from the device's
// time format. Operations that can fail return 0 (MciOk) or an MciError
// code; a device never throws.
//
// A device that has been sought ("parked") reports exactly that place, and
// the mode "stopped", until it plays again. A device that played to its end
// reports "stopped" and a position equal to its duration.
//
// User-interface thread only.
class MciDevice {
public:
    enum class Mode { Stopped, Playing, Paused };

    virtual ~MciDevice() = default;

    // Loads `path` (a regular file, full path), stopped at the start; with a
    // parent window the video is drawn into that native window. Called once,
    // before anything else.
    virtual int load(const QString& path, std::optional<qint64> parentWindow) = 0;

    // The file's length, and its frames a second (25 for a file without
    // video).
    virtual double duration() const = 0;
    virtual double frameRate() const = 0;
    virtual double position() = 0;
    virtual Mode mode() = 0;
    // The picture's own size; empty for a file without video.
    virtual QSize pictureSize() const = 0;

    virtual int play() = 0;
    virtual int pause() = 0;
    virtual int resume() = 0;
    virtual int stop() = 0;
    // Parks the device at `seconds` (0 to duration()), stopped.
    virtual int seek(double seconds) = 0;

    virtual int setMute(bool mute) = 0;
    // 0 to 1000.
    virtual int setVolume(int volume) = 0;
    virtual int volume() const = 0;
    // "stereo", "left", "right" or "average".
    virtual int setSource(const QString& source) = 0;
};
