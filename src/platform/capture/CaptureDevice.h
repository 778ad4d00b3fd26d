#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

struct AVCodecParameters;

// One video format of a capture device, as the format list shows it: the
// subtype name ("YUY2", "MJPG", "RGB24"; empty when unknown) and the smallest
// and largest output size.
struct VideoFormat {
    QString subtype;
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;

    // "<subtype> <minW>x<minH> to <maxW>x<maxH>"
    QString line() const {
        return QStringLiteral("%1 %2x%3 to %4x%5")
            .arg(subtype)
            .arg(minWidth)
            .arg(minHeight)
            .arg(maxWidth)
            .arg(maxHeight);
    }
    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// A captured frame: the picture in QImage::Format_RGB888 at the capture size,
// the moment it was captured (microseconds on the steady clock, only
// differences matter) and the frame rate the device delivers.
struct CapturedFrame {
    QImage image;
    qint64 timestampUs = 0;
    double frameRate = 0;
};

// A packet of a camera's own compressed stream, as it came: one picture's
// bytes, whether it can be decoded without the packets before it (a key
// frame), the moment it arrived (microseconds on the steady clock), the
// stream's frame rate, and the stream's description (codec, size, the
// decoder's set-up data), one per connection: a packet of another connection
// carries another one.
struct StreamPacket {
    QByteArray data;
    bool key = false;
    qint64 timestampUs = 0;
    double frameRate = 0;
    std::shared_ptr<const AVCodecParameters> stream;
};

// One picture control of a device (brightness, contrast, ...), shown as a
// slider or a check box that applies at once.
struct CaptureControl {
    enum class Kind { Integer, Boolean, Menu };
    quint32 id = 0;
    QString name;
    Kind kind = Kind::Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    QStringList menuItems; // Menu: one entry per value from minimum to maximum
};

class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Receives the frames of a running device. deliver() and deliverPacket()
// are called on the device's own capture threads and must only hand the
// frame over.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void deliver(CapturedFrame&& frame) = 0;
    // The packets of the camera's own stream, in order, when the device keeps
    // them (deliversPackets()); none is to be lost.
    virtual void deliverPacket(StreamPacket&& packet) { (void)packet; }
};

// One capture device: a camera or one of the test sources. Every method but
// deliver() of the sink runs on the user-interface thread. Failures throw
// CaptureError with a text for the user.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    virtual QString name() const = 0;

    // Opens the device (no frames yet). Opening an open device does nothing.
    virtual void open() = 0;
    // Stops streaming and releases the device; no frame is delivered after
    // it returns. Closing a closed device does nothing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The device's formats, in the order the device reports them. Open only.
    virtual QList<VideoFormat> formats() = 0;
    // Asks for frames of this size, keeping the subtype. Open only.
    virtual void setFormat(int width, int height) = 0;
    // Starts streaming on the device's own thread into `sink`, which must
    // outlive the streaming (until close()). Open only.
    virtual void start(FrameSink& sink) = 0;

    // The device's own picture controls. Open only.
    virtual QList<CaptureControl> controls() = 0;
    virtual void setControl(quint32 id, int value) = 0;

    // Whether the device, once started, connects again by itself after its
    // frames stopped (a network camera); the others are closed and opened
    // again by whoever drives them.
    virtual bool reconnectsItself() const { return false; }

    // Whether `other` (the same input, enumerated again) is set up as this
    // one: false when the user changed its settings (a network camera's
    // address, login or way of recording), so that a running camera is
    // started again with them.
    virtual bool sameSetupAs(const CaptureDevice& other) const {
        (void)other;
        return true;
    }

    // Asks a camera of the PC to hand over its own compressed frames
    // (Motion-JPEG) for a recording that keeps them as they come, from the
    // next setFormat()/start() on; a device that delivers none goes on with
    // pictures alone. A network camera takes this choice from its own
    // settings and ignores the call.
    virtual void setKeepStream(bool keep) { (void)keep; }

    // Whether the running device hands over its stream's own packets for a
    // recording that keeps them as they come (deliverPacket()), besides the
    // pictures for the live view and the alarm check. Any thread.
    virtual bool deliversPackets() const { return false; }
    // Why the device records by re-compression although asked to keep its
    // stream as it comes (a codec an AVI file cannot hold, B-frames); empty
    // when it was not asked or keeps it. Any thread.
    virtual QString passthroughRefusal() const { return {}; }
    // Why the camera's second stream gives no pictures now (the main
    // stream's stand in), for the user; empty when it does or there is none.
    // Any thread.
    virtual QString secondStreamProblem() const { return {}; }
};
