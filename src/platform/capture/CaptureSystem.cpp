/*
 * Keeps the most recent enumeration of video inputs, made on first use or on each
 * videoInputNames() call, as shared devices addressed by their position. formatsOfInput() opens a
 * device that is not already open just for the listing and closes it again.
 */
#include "platform/capture/CaptureSystem.h"

CaptureSystem::CaptureSystem(Enumerator enumerate) : m_enumerate(std::move(enumerate)) {}

QStringList CaptureSystem::videoInputNames() {
    // Each enumeration replaces the list; devices handed out earlier stay alive through their
    // shared pointers but are no longer listed.
    m_devices.clear();
    for (auto& d : m_enumerate())
        m_devices.push_back(std::move(d));
    m_enumerated = true;
    QStringList names;
    for (const auto& d : m_devices)
        names << d->name();
    return names;
}

void CaptureSystem::ensureEnumerated() {
    if (!m_enumerated)
        videoInputNames();
}

int CaptureSystem::count() {
    ensureEnumerated();
    return static_cast<int>(m_devices.size());
}

std::shared_ptr<CaptureDevice> CaptureSystem::device(int index) {
    ensureEnumerated();
    if (index < 0 || index >= static_cast<int>(m_devices.size()))
        return nullptr;
    return m_devices[static_cast<size_t>(index)];
}

QList<VideoFormat> CaptureSystem::formatsOfInput(int index) {
    const std::shared_ptr<CaptureDevice> d = device(index);
    if (!d)
        return {};
    // A device that connects by itself (a network camera) knows its stream
    // without being opened; opening it would start a connection.
    if (d->isOpen() || d->reconnectsItself())
        return d->formats();
    // The device is closed again on every path, including when formats() throws; the exception is
    // then rethrown.
    d->open();
    QList<VideoFormat> formats;
    try {
        formats = d->formats();
    } catch (...) {
        d->close();
        throw;
    }
    d->close();
    return formats;
}
