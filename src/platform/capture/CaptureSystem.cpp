#include "platform/capture/CaptureSystem.h"

CaptureSystem::CaptureSystem(Enumerator enumerate, QObject* parent)
    : QObject(parent), m_enumerate(std::move(enumerate)) {}

CaptureSystem::~CaptureSystem() {
    disconnectDevice();
}

QStringList CaptureSystem::videoInputNames() {
    m_devices.clear();
    for (auto& d : m_enumerate())
        m_devices.push_back(std::move(d));
    m_enumerated = true;
    QStringList names;
    for (const auto& d : m_devices)
        names << d->name();
    // The connected device keeps streaming; it stays the input of the same
    // name in the new list.
    if (m_connected) {
        m_connectedInput = static_cast<int>(names.indexOf(m_connected->name()));
        if (m_connectedInput >= 0)
            m_devices[static_cast<size_t>(m_connectedInput)] = m_connected;
    }
    return names;
}

QList<VideoFormat> CaptureSystem::formatsOfInput(int index) {
    // A network camera learns its stream once connected, after the connect.
    if (m_connected && index == m_connectedInput)
        return m_connected->reconnectsItself() ? m_connected->formats() : m_formats;
    ensureEnumerated();
    if (index < 0 || index >= static_cast<int>(m_devices.size()))
        return {};
    CaptureDevice& device = *m_devices[static_cast<size_t>(index)];
    // A device that connects by itself (a network camera) knows its stream
    // without being opened; opening it would start a connection.
    if (device.isOpen() || device.reconnectsItself())
        return device.formats();
    device.open();
    QList<VideoFormat> formats;
    try {
        formats = device.formats();
    } catch (...) {
        device.close();
        throw;
    }
    device.close();
    return formats;
}

void CaptureSystem::ensureEnumerated() {
    if (!m_enumerated)
        videoInputNames();
}

void CaptureSystem::setVideoInput(int index) {
    m_input = index;
}

void CaptureSystem::setFrameGrabbing(bool on) {
    m_grabbing = on;
}

void CaptureSystem::connectDevice() {
    if (m_connected)
        return;
    ensureEnumerated();
    if (m_input < 0 || m_input >= static_cast<int>(m_devices.size()))
        return;
    std::shared_ptr<CaptureDevice> device = m_devices[static_cast<size_t>(m_input)];
    device->open();
    m_formats = device->formats();
    {
        std::lock_guard lock(m_mutex);
        ++m_session;
        m_hasFrame = false;
        m_latest = {};
    }
    m_connected = std::move(device);
    m_connectedInput = m_input;
}

void CaptureSystem::disconnectDevice() {
    if (!m_connected)
        return;
    std::shared_ptr<CaptureDevice> device = std::move(m_connected);
    m_connected.reset();
    m_connectedInput = -1;
    device->close();
    std::lock_guard lock(m_mutex);
    ++m_session;
    m_hasFrame = false;
    m_latest = {};
}

void CaptureSystem::setCurrentVideoFormat(int width, int height) {
    if (m_connected)
        m_connected->setFormat(width, height);
}

void CaptureSystem::run() {
    if (m_connected)
        m_connected->start(*this);
}

bool CaptureSystem::getSample(CapturedFrame& out) const {
    if (!m_connected)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_hasFrame)
        return false;
    out = m_latest;
    return true;
}

bool CaptureSystem::takeSample(CapturedFrame& out) {
    if (!m_connected)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_hasFrame)
        return false;
    out = std::move(m_latest);
    m_latest = {};
    m_hasFrame = false;
    return true;
}

QList<CaptureControl> CaptureSystem::controls() {
    return m_connected ? m_connected->controls() : QList<CaptureControl>{};
}

void CaptureSystem::setControl(quint32 id, int value) {
    if (m_connected)
        m_connected->setControl(id, value);
}

void CaptureSystem::deliver(CapturedFrame&& frame) {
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

void CaptureSystem::onFramePosted(quint64 session) {
    {
        std::lock_guard lock(m_mutex);
        if (session != m_session)
            return;
    }
    if (m_connected && m_grabbing)
        Q_EMIT newFrame();
}
