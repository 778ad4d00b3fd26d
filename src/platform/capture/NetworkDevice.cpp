#include "platform/capture/NetworkDevice.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace {

constexpr int kMaxSide = 8192;
constexpr double kFallbackRate = 25;

qint64 steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ------------------------------------------------------------ the cache

std::optional<StreamInfo> StreamInfoCache::find(const QString& address) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_infos.find(address);
    if (it == m_infos.end())
        return std::nullopt;
    return it->second;
}

void StreamInfoCache::store(const QString& address, const StreamInfo& info) {
    std::function<void(const QString&)> changed;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_infos[address];
        if (slot == info)
            return;
        slot = info;
        changed = m_changed;
    }
    if (changed)
        changed(address);
}

void StreamInfoCache::setChanged(std::function<void(const QString&)> changed) {
    std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
}

// ------------------------------------------------------------ the device

// What the device and its connection thread share. The thread holds it as
// long as it runs, so a thread left running after close() touches nothing
// of the device.
struct NetworkDevice::Session {
    NetworkCamera camera;
    std::shared_ptr<StreamInfoCache> cache;
    Timing timing;

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;          // a stop
    std::condition_variable ended;         // the thread has ended
    FrameSink* sink = nullptr;             // guarded by mutex
    QSize size{640, 480};                  // guarded by mutex
    std::optional<StreamInfo> info;        // guarded by mutex
    std::optional<NetworkFailure> failure; // guarded by mutex
    int connections = 0;                   // guarded by mutex
    bool finished = false;                 // guarded by mutex

    // Waits `ms` unless a stop comes first; true when stopped.
    bool pause(int ms) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
    }
};

NetworkDevice::NetworkDevice(NetworkCamera camera, std::shared_ptr<StreamInfoCache> cache,
                             Timing timing)
    : m_camera(std::move(camera)), m_cache(std::move(cache)), m_timing(timing) {}

NetworkDevice::NetworkDevice(NetworkCamera camera, std::shared_ptr<StreamInfoCache> cache)
    : NetworkDevice(std::move(camera), std::move(cache), Timing{}) {}

NetworkDevice::~NetworkDevice() {
    close();
}

void NetworkDevice::open() {
    if (m_session)
        return;
    auto session = std::make_shared<Session>();
    session->camera = m_camera;
    session->cache = m_cache;
    session->timing = m_timing;
    m_session = session;
    std::thread([session] { run(session); }).detach();
}

void NetworkDevice::close() {
    if (!m_session)
        return;
    std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    std::unique_lock lock(session->mutex);
    session->stop = true;
    // After this no frame reaches the sink, whatever the thread still does.
    session->sink = nullptr;
    session->wake.notify_all();
    session->ended.wait_for(lock, std::chrono::milliseconds(m_timing.closeMs),
                            [&] { return session->finished; });
}

QList<VideoFormat> NetworkDevice::formats() {
    const std::optional<StreamInfo> info = streamInfo();
    if (!info || info->width <= 0 || info->height <= 0)
        return {};
    return {VideoFormat{info->codec, info->width, info->height, info->width, info->height}};
}

void NetworkDevice::setFormat(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw CaptureError(QStringLiteral("%1 cannot make frames of %2x%3")
                               .arg(m_camera.name)
                               .arg(width)
                               .arg(height));
    if (!m_session)
        throw CaptureError(QStringLiteral("%1 is not open").arg(m_camera.name));
    std::lock_guard lock(m_session->mutex);
    m_session->size = QSize(width, height);
}

void NetworkDevice::start(FrameSink& sink) {
    if (!m_session)
        throw CaptureError(QStringLiteral("%1 is not open").arg(m_camera.name));
    std::lock_guard lock(m_session->mutex);
    m_session->sink = &sink;
}

QList<CaptureControl> NetworkDevice::controls() {
    return {};
}

void NetworkDevice::setControl(quint32 id, int) {
    throw CaptureError(QStringLiteral("%1 has no control with id %2").arg(m_camera.name).arg(id));
}

std::optional<StreamInfo> NetworkDevice::streamInfo() const {
    if (m_session) {
        std::lock_guard lock(m_session->mutex);
        if (m_session->info)
            return m_session->info;
    }
    return m_cache ? m_cache->find(m_camera.address) : std::nullopt;
}

std::optional<NetworkFailure> NetworkDevice::lastFailure() const {
    if (!m_session)
        return std::nullopt;
    std::lock_guard lock(m_session->mutex);
    return m_session->failure;
}

int NetworkDevice::connections() const {
    if (!m_session)
        return 0;
    std::lock_guard lock(m_session->mutex);
    return m_session->connections;
}

void NetworkDevice::run(std::shared_ptr<Session> session) {
    Session& s = *session;
    const Timing& t = s.timing;
    int retryMs = t.firstRetryMs;
    bool reported = false;
    while (!s.stop) {
        try {
            NetworkStream stream(s.camera, t.connectMs, s.stop);
            const StreamInfo info = stream.info();
            const double rate = info.frameRate > 0 ? info.frameRate : kFallbackRate;
            {
                std::lock_guard lock(s.mutex);
                s.info = info;
                ++s.connections;
            }
            if (s.cache)
                s.cache->store(s.camera.address, info);
            while (!s.stop) {
                QSize size;
                {
                    std::lock_guard lock(s.mutex);
                    size = s.size;
                }
                QImage image = stream.next(size, t.readMs);
                CapturedFrame frame;
                frame.image = std::move(image);
                frame.timestampUs = steadyMicroseconds();
                frame.frameRate = rate;
                std::lock_guard lock(s.mutex);
                if (s.sink)
                    s.sink->deliver(std::move(frame));
                // Pictures flow: the next failure starts the waits afresh.
                retryMs = t.firstRetryMs;
                reported = false;
                s.failure.reset();
            }
        } catch (const NetworkError& e) {
            if (s.stop)
                break;
            {
                std::lock_guard lock(s.mutex);
                s.failure = e.kind();
            }
            // One line per outage; the address is shown masked.
            if (!reported) {
                reported = true;
                const QString line =
                    QStringLiteral("kelvor: network camera %1 (%2): %3; connecting again\n")
                        .arg(s.camera.name, NetworkAddress::masked(s.camera.address), e.detail());
                std::fputs(line.toLocal8Bit().constData(), stderr);
                std::fflush(stderr);
            }
        }
        if (s.stop || s.pause(retryMs))
            break;
        retryMs = std::min(retryMs * 2, t.maxRetryMs);
    }
    std::lock_guard lock(s.mutex);
    s.finished = true;
    s.ended.notify_all();
}
