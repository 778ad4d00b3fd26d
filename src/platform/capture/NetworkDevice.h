#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/NetworkCamera.h"
#include "platform/capture/NetworkStream.h"

#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// What the program has learned of each network camera's stream, by its
// address: the format list shows it even while the camera is not connected.
// Any thread; `changed` (when set) runs on the thread that learned something
// new and must only post.
class StreamInfoCache {
public:
    std::optional<StreamInfo> find(const QString& address) const;
    void store(const QString& address, const StreamInfo& info);
    void setChanged(std::function<void(const QString& address)> changed);

private:
    mutable std::mutex m_mutex;
    std::map<QString, StreamInfo> m_infos;
    std::function<void(const QString&)> m_changed;
};

// A network camera (RTSP, Motion-JPEG over HTTP) as a capture device.
//
// Nothing of it ever waits on the user-interface thread: open() starts a
// connection thread of its own and returns; the thread connects (deadline
// connectMs), reads and decodes the pictures (each within readMs), scales
// them to the size set (as a camera's frames are) and, once start() has
// been called, delivers each with the moment it arrived (the camera's clock
// is not trusted) and the stream's frame rate. When the connection fails or
// the camera stops sending, the thread closes it and connects again after
// firstRetryMs, waiting twice as long after each failure up to maxRetryMs,
// and from the first picture again at firstRetryMs: the device reconnects
// itself (reconnectsItself()). close() stops the thread within closeMs; a
// thread still caught in a step no library call can cut short (a host name
// being resolved) is left to end on its own, and delivers nothing after
// close() has returned.
//
// A camera recorded as its stream comes (NetworkCamera::Recording::
// Passthrough) hands over each packet of its main stream (deliverPacket())
// besides the pictures; with a second stream the pictures come from that one,
// on a thread of its own that connects and reconnects in the same way, and
// the main stream is not decoded; while the second stream gives no pictures
// (secondStreamProblem() says why), the main stream's own pictures stand in,
// so the live picture and the alarm check never go blind. A main stream an AVI file cannot keep as
// it comes (passthroughRefusal() says why) is decoded and its pictures
// recorded by re-compression, for as long as the device is open.
//
// formats() is the stream as it comes, "H264 1920x1080 to 1920x1080", from
// the connection or from what an earlier one learned (the cache); empty
// while nothing is known. The camera's password never appears in what the
// device reports: its address is shown masked.
class NetworkDevice final : public CaptureDevice {
public:
    struct Timing {
        int connectMs = 10000;
        int readMs = 5000;
        int closeMs = 2000;
        int firstRetryMs = 2000;
        int maxRetryMs = 60000;
    };

    NetworkDevice(NetworkCamera camera, std::shared_ptr<StreamInfoCache> cache, Timing timing);
    NetworkDevice(NetworkCamera camera, std::shared_ptr<StreamInfoCache> cache = {});
    ~NetworkDevice() override;

    NetworkDevice(const NetworkDevice&) = delete;
    NetworkDevice& operator=(const NetworkDevice&) = delete;

    QString name() const override { return m_camera.name; }
    const NetworkCamera& camera() const { return m_camera; }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_session != nullptr; }
    QList<VideoFormat> formats() override;
    // Any positive size; the picture is scaled to it.
    void setFormat(int width, int height) override;
    void start(FrameSink& sink) override;
    // A network camera's picture is set on the camera: no controls here.
    QList<CaptureControl> controls() override;
    void setControl(quint32 id, int value) override;
    bool reconnectsItself() const override { return true; }
    bool deliversPackets() const override;
    bool sameSetupAs(const CaptureDevice& other) const override;
    QString secondStreamProblem() const override;
    QString passthroughRefusal() const override;

    // The stream's information once connected (or from the cache).
    std::optional<StreamInfo> streamInfo() const;
    // The last failure of the connection since it was opened, if any.
    std::optional<NetworkFailure> lastFailure() const;
    // Connections made since open() (1 after the first success).
    int connections() const;

private:
    struct Session;
    static void run(std::shared_ptr<Session> session);
    static void runSecond(std::shared_ptr<Session> session);

    const NetworkCamera m_camera;
    const std::shared_ptr<StreamInfoCache> m_cache;
    const Timing m_timing;
    std::shared_ptr<Session> m_session;
};
