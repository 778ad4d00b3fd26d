/*
 * Bridges a capture device's threads and the user-interface thread. The device calls deliver() and
 * deliverPacket() on its own threads; these store the newest frame or queue the packet under
 * m_mutex and post a queued call that raises newFrame() or newPackets() on the object's thread.
 * Each posted call carries the session counter from when it was posted, and connectDevice() and
 * disconnectDevice() advance that counter, so calls posted for a previous device return without
 * emitting. A device must be connected before run() starts it.
 */
#include "platform/capture/CaptureChannel.h"

CaptureChannel::CaptureChannel(QObject* parent) : QObject(parent) {}

CaptureChannel::~CaptureChannel() {
    disconnectDevice();
}

void CaptureChannel::connectDevice(std::shared_ptr<CaptureDevice> device) {
    // Returning here keeps a device that is already connected running, instead of closing it and
    // opening it again.
    if (!device || device == m_device)
        return;
    disconnectDevice();
    // If open() or formats() throws, the channel is left disconnected: the previous device has
    // already been released and this one is never stored.
    device->open();
    m_formats = device->formats();
    {
        std::lock_guard lock(m_mutex);
        // Advancing the session makes any onFramePosted()/onPacketsPosted() call still queued for
        // the previous device return without emitting.
        ++m_session;
        m_hasFrame = false;
        m_latest = {};
        m_packets.clear();
        m_packetsPosted = false;
    }
    m_device = std::move(device);
}

void CaptureChannel::disconnectDevice() {
    if (!m_device)
        return;
    std::shared_ptr<CaptureDevice> device = std::move(m_device);
    m_device.reset();
    device->close();
    // The state is cleared after close() returns, so anything delivered while the device was
    // closing is discarded too.
    std::lock_guard lock(m_mutex);
    ++m_session;
    m_hasFrame = false;
    m_latest = {};
    m_packets.clear();
    m_packetsPosted = false;
}

QList<VideoFormat> CaptureChannel::formats() const {
    // A network camera learns its stream once connected, after the connect.
    if (m_device && m_device->reconnectsItself())
        return m_device->formats();
    return m_formats;
}

void CaptureChannel::setCurrentVideoFormat(int width, int height) {
    if (m_device)
        m_device->setFormat(width, height);
}

void CaptureChannel::run() {
    if (m_device)
        m_device->start(*this);
}

bool CaptureChannel::getSample(CapturedFrame& out) const {
    if (!m_device)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_hasFrame)
        return false;
    // This is a copy: the QImage shares its pixels with m_latest through Qt's implicit sharing, so
    // drawing on `out` detaches.
    out = m_latest;
    return true;
}

bool CaptureChannel::takeSample(CapturedFrame& out) {
    if (!m_device)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_hasFrame)
        return false;
    // Moving the frame out leaves the channel holding no reference to the pixels.
    out = std::move(m_latest);
    m_latest = {};
    m_hasFrame = false;
    return true;
}

QList<CaptureControl> CaptureChannel::controls() {
    return m_device ? m_device->controls() : QList<CaptureControl>{};
}

void CaptureChannel::setControl(quint32 id, int value) {
    if (m_device)
        m_device->setControl(id, value);
}

void CaptureChannel::deliver(CapturedFrame&& frame) {
    quint64 session;
    {
        std::lock_guard lock(m_mutex);
        m_latest = std::move(frame);
        m_hasFrame = true;
        session = m_session;
    }
    QMetaObject::invokeMethod(
        this, [this, session] { onFramePosted(session); }, Qt::QueuedConnection);
}

void CaptureChannel::onFramePosted(quint64 session) {
    {
        std::lock_guard lock(m_mutex);
        if (session != m_session)
            return;
    }
    if (m_device)
        Q_EMIT newFrame();
}

std::vector<StreamPacket> CaptureChannel::takePackets() {
    std::vector<StreamPacket> out;
    std::lock_guard lock(m_mutex);
    out.reserve(m_packets.size());
    for (StreamPacket& p : m_packets)
        out.push_back(std::move(p));
    m_packets.clear();
    return out;
}

void CaptureChannel::deliverPacket(StreamPacket&& packet) {
    quint64 session;
    {
        std::lock_guard lock(m_mutex);
        // Once 4096 packets wait, the oldest is dropped to make room.
        if (m_packets.size() >= kMaxQueuedPackets)
            m_packets.pop_front();
        m_packets.push_back(std::move(packet));
        // Only one queued call is pending at a time; later packets join the queue that this call
        // will announce.
        if (m_packetsPosted)
            return;
        m_packetsPosted = true;
        session = m_session;
    }
    QMetaObject::invokeMethod(
        this, [this, session] { onPacketsPosted(session); }, Qt::QueuedConnection);
}

void CaptureChannel::onPacketsPosted(quint64 session) {
    {
        std::lock_guard lock(m_mutex);
        if (session != m_session)
            return;
        // The flag is cleared before emitting, so a packet that arrives after this point posts a
        // new call rather than being left unannounced.
        m_packetsPosted = false;
    }
    if (m_device)
        Q_EMIT newPackets();
}
