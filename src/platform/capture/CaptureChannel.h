#pragma once

#include "platform/capture/CaptureDevice.h"

#include <QObject>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One camera's capture as its recorder drives it: the device it connects,
// the capture size, running it and fetching its newest frame.
//
// The connected device streams on its own thread; the channel keeps only the
// newest frame and posts one newFrame() per captured frame to the
// user-interface thread. A device that hands over its stream's packets has
// them queued, every one, with one newPackets() posted for what waits.
// Everything but the hand-over runs on the user-interface thread. Device
// failures throw CaptureError.
class CaptureChannel final : public QObject, private FrameSink {
    Q_OBJECT
public:
    explicit CaptureChannel(QObject* parent = nullptr);
    ~CaptureChannel() override;

    // Opens `device` (the one connected stays connected when it is the
    // same) and notes its formats.
    void connectDevice(std::shared_ptr<CaptureDevice> device);
    bool connected() const { return m_device != nullptr; }
    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }
    // Stops the capture and releases the device; after it no newFrame() is
    // raised and getSample() gives nothing.
    void disconnectDevice();

    // The formats the device reported when it was connected; a network
    // camera's stream as it is known now.
    QList<VideoFormat> formats() const;
    // Asks the connected device for frames of this size.
    void setCurrentVideoFormat(int width, int height);
    // Starts the frames of the connected device.
    void run();
    // The connected device connects again by itself when its frames stop.
    bool reconnectsItself() const { return m_device && m_device->reconnectsItself(); }

    // The newest frame; false (and `out` untouched) when not connected or no
    // frame has come yet.
    bool getSample(CapturedFrame& out) const;
    // The newest frame handed over whole: the channel keeps no share of its
    // pixels (the caller may draw on them without a copy), and getSample()
    // gives nothing until the next frame comes.
    bool takeSample(CapturedFrame& out);

    // The connected device hands over its stream's own packets now.
    bool deliversPackets() const { return m_device && m_device->deliversPackets(); }
    // Why the connected device records by re-compression although asked to
    // keep its stream; empty otherwise.
    QString passthroughRefusal() const {
        return m_device ? m_device->passthroughRefusal() : QString();
    }
    QString secondStreamProblem() const {
        return m_device ? m_device->secondStreamProblem() : QString();
    }
    // Every packet of the device's own stream that came since the last call,
    // in order. Packets are kept until taken (up to kMaxQueuedPackets, the
    // oldest going first beyond that, which only a user-interface thread
    // held up for minutes would see).
    std::vector<StreamPacket> takePackets();
    static constexpr size_t kMaxQueuedPackets = 4096;

    QList<CaptureControl> controls();
    void setControl(quint32 id, int value);

Q_SIGNALS:
    void newFrame();
    // Packets are waiting for takePackets().
    void newPackets();

private:
    void deliver(CapturedFrame&& frame) override;
    void deliverPacket(StreamPacket&& packet) override;
    void onFramePosted(quint64 session);
    void onPacketsPosted(quint64 session);

    std::shared_ptr<CaptureDevice> m_device;
    QList<VideoFormat> m_formats;

    mutable std::mutex m_mutex;
    CapturedFrame m_latest;
    bool m_hasFrame = false;
    std::deque<StreamPacket> m_packets;
    bool m_packetsPosted = false; // an event for the waiting packets is on its way
    quint64 m_session = 0;        // counts connects; frames of an older session are ignored
};
