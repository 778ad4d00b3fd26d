/*
 * Keeps a shared cache of what each address's stream turned out to be, and runs a network camera
 * on detached threads that connect, read and reconnect until stopped. open() builds a Session
 * holding a copy of the camera and starts run(), plus runSecond() for a passthrough camera with a
 * second address. The device and the threads meet only through the Session and its mutex. run()
 * delivers the main stream's packets and, unless the second stream is giving pictures, its decoded
 * pictures. Failed connections are retried after waits that double up to a cap, and close() stops
 * the threads and waits a bounded time for them.
 */
#include "platform/capture/NetworkDevice.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace {

// The largest width or height that setFormat() accepts.
constexpr int kMaxSide = 8192;
// The rate stamped on frames when the stream reports none.
constexpr double kFallbackRate = 25;

// Uses a monotonic clock, so arrival stamps never go back when the wall clock changes.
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
        // Storing what is already there changes nothing and calls no one.
        if (slot == info)
            return;
        slot = info;
        // The callback is copied under the lock and called after the lock is released, so it may
        // call find() or store() without deadlock.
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
    // The threads use this copy and never touch the device's own fields.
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
    // Set by open() before any thread starts, so that close() can wait for it to reach zero.
    int running = 0;                       // threads still running; guarded by mutex
    QString refusal;                       // guarded by mutex
    std::atomic<bool> packets{false};      // the main stream's packets are delivered
    std::atomic<bool> subPictures{false};  // the pictures come from the second stream
    std::atomic<bool> subAlive{false};     // the second stream gives pictures now
    QString subProblem;                    // why it does not; guarded by mutex

    // Hands a picture to the sink, stamped with the moment it arrived.
    void deliver(QImage&& image, double rate);
    // The main stream is recorded by re-compression from now on, for `why`.
    void refuse(const QString& why);
    void threadEnded();

    // Waits `ms` unless a stop comes first; true when stopped.
    bool pause(int ms) {
        // close() sets stop under this mutex, so its notify cannot slip in between the predicate
        // check and the wait.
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
    // A second thread runs only for passthrough with a second address; otherwise the main stream
    // is decoded for the pictures.
    const bool second = m_camera.recording == NetworkCamera::Recording::Passthrough &&
                        !m_camera.subAddress.isEmpty();
    session->running = second ? 2 : 1;
    // Each thread holds the Session through its own shared_ptr, so it may outlive the device;
    // nothing joins it.
    std::thread([session] { run(session); }).detach();
    if (second)
        std::thread([session] { runSecond(session); }).detach();
}

void NetworkDevice::close() {
    if (!m_session)
        return;
    std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    std::unique_lock lock(session->mutex);
    // stop is set under the lock so pause() cannot miss it. The sink is cleared under the same
    // lock that deliver() and the packet hand-over hold, so any delivery in progress finishes
    // first.
    session->stop = true;
    // After this no frame reaches the sink, whatever the thread still does.
    session->sink = nullptr;
    session->wake.notify_all();
    // Waiting releases the lock so threadEnded() can run. After closeMs the wait gives up, and a
    // thread still blocked ends later on its own.
    session->ended.wait_for(lock, std::chrono::milliseconds(m_timing.closeMs),
                            [&] { return session->running == 0; });
}

QList<VideoFormat> NetworkDevice::formats() {
    const std::optional<StreamInfo> info = streamInfo();
    // Empty until a connection or the cache gives a positive size; then one format, the stream's
    // own size with its codec as subtype.
    if (!info || info->width <= 0 || info->height <= 0)
        return {};
    return {VideoFormat{info->codec, info->width, info->height, info->width, info->height}};
}

void NetworkDevice::setFormat(int width, int height) {
    // Checked before the open check, so 0x480 or 9000x100 throw even when the device is closed.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw CaptureError(QStringLiteral("%1 cannot make frames of %2x%3")
                               .arg(m_camera.name)
                               .arg(width)
                               .arg(height));
    if (!m_session)
        throw CaptureError(QStringLiteral("%1 is not open").arg(m_camera.name));
    std::lock_guard lock(m_session->mutex);
    // The threads read the size before each frame, so the new size applies from the next frame.
    m_session->size = QSize(width, height);
}

void NetworkDevice::start(FrameSink& sink) {
    if (!m_session)
        throw CaptureError(QStringLiteral("%1 is not open").arg(m_camera.name));
    std::lock_guard lock(m_session->mutex);
    // The threads run from open(); until a sink is set here, their packets and pictures are
    // dropped.
    m_session->sink = &sink;
}

QList<CaptureControl> NetworkDevice::controls() {
    return {};
}

void NetworkDevice::setControl(quint32 id, int) {
    throw CaptureError(QStringLiteral("%1 has no control with id %2").arg(m_camera.name).arg(id));
}

std::optional<StreamInfo> NetworkDevice::streamInfo() const {
    // The current session's last connection wins; without it, the cache's entry for the address is
    // used, possibly from an earlier session.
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

bool NetworkDevice::sameSetupAs(const CaptureDevice& other) const {
    const auto* network = dynamic_cast<const NetworkDevice*>(&other);
    // Every camera field must match, password and second address included.
    return network && network->m_camera == m_camera;
}

bool NetworkDevice::deliversPackets() const {
    return m_session && m_session->packets;
}

QString NetworkDevice::passthroughRefusal() const {
    if (!m_session)
        return {};
    std::lock_guard lock(m_session->mutex);
    return m_session->refusal;
}

QString NetworkDevice::secondStreamProblem() const {
    if (!m_session)
        return {};
    std::lock_guard lock(m_session->mutex);
    return m_session->subProblem;
}

int NetworkDevice::connections() const {
    if (!m_session)
        return 0;
    std::lock_guard lock(m_session->mutex);
    // Counts every connection that got as far as the stream's info, reconnections included.
    return m_session->connections;
}

namespace {

// One line on standard error per outage; the address is shown masked.
void reportOutage(const NetworkCamera& camera, const QString& address, const QString& which,
                  const QString& detail) {
    const QString line = QStringLiteral("kelvor: network camera %1%2 (%3): %4; connecting again\n")
                             .arg(camera.name, which, NetworkAddress::masked(address), detail);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

void NetworkDevice::Session::deliver(QImage&& image, double rate) {
    CapturedFrame frame;
    frame.image = std::move(image);
    // Stamped before the lock is taken, so waiting for the lock does not move the time.
    frame.timestampUs = steadyMicroseconds();
    frame.frameRate = rate;
    std::lock_guard lock(mutex);
    // The sink runs with the session mutex held, so from here it must not call any method of this
    // device that takes that mutex.
    if (sink)
        sink->deliver(std::move(frame));
}

void NetworkDevice::Session::refuse(const QString& why) {
    // Clearing both flags stops the packets and makes runSecond() drop its pictures, so run()
    // decodes the main stream. A non-empty refusal keeps copy false on every later connection.
    packets = false;
    subPictures = false;
    std::lock_guard lock(mutex);
    refusal = why;
}

void NetworkDevice::Session::threadEnded() {
    std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
}

void NetworkDevice::run(std::shared_ptr<Session> session) {
    Session& s = *session;
    const Timing& t = s.timing;
    int retryMs = t.firstRetryMs;
    bool reported = false;
    while (!s.stop) {
        bool again = false; // connect again at once, in another way
        try {
            bool copy;
            {
                std::lock_guard lock(s.mutex);
                copy = s.camera.recording == NetworkCamera::Recording::Passthrough &&
                       s.refusal.isEmpty();
            }
            const bool second = copy && !s.camera.subAddress.isEmpty();
            // With a second stream the main one is only stored, and decoded
            // only while the second one gives no pictures.
            NetworkStream stream(s.camera, t.connectMs, s.stop);
            // Reaching here means the connection is up: its info replaces the session's and the
            // cache's, and the connection is counted.
            const StreamInfo info = stream.info();
            const double rate = info.frameRate > 0 ? info.frameRate : kFallbackRate;
            {
                std::lock_guard lock(s.mutex);
                s.info = info;
                ++s.connections;
            }
            if (s.cache)
                s.cache->store(s.camera.address, info);
            if (copy) {
                // A stream that cannot be kept as it comes is refused before the first packet and
                // decoded instead.
                if (const auto why = stream.passthroughProblem()) {
                    s.refuse(*why);
                    copy = false;
                }
            }
            s.packets = copy;
            // True only while the main stream is copied and a second stream exists; otherwise
            // runSecond() drops its pictures.
            s.subPictures = second && copy;
            while (!s.stop) {
                QSize size;
                {
                    std::lock_guard lock(s.mutex);
                    size = s.size;
                }
                if (copy) {
                    StreamPacket packet = stream.nextPacket(t.readMs);
                    {
                        std::lock_guard lock(s.mutex);
                        // The hand-over happens under the lock, so close() clearing the sink
                        // cannot interleave with it.
                        if (s.sink)
                            s.sink->deliverPacket(std::move(packet));
                    }
                    // The main stream is decoded only when there is no second stream or the second
                    // gives no pictures; a null result from decodeLast() is skipped.
                    if (!second || !s.subAlive) {
                        QImage image = stream.decodeLast(size);
                        if (!image.isNull())
                            s.deliver(std::move(image), rate);
                    }
                } else {
                    s.deliver(stream.next(size, t.readMs), rate);
                }
                // Pictures flow: the next failure starts the waits afresh.
                retryMs = t.firstRetryMs;
                reported = false;
                std::lock_guard lock(s.mutex);
                // Cleared with each frame, so lastFailure() stays empty while pictures flow.
                s.failure.reset();
            }
        } catch (const NetworkError& e) {
            if (s.stop)
                break;
            // A reordered stream is refused and reconnected at once, with no wait and no outage
            // report.
            if (e.kind() == NetworkFailure::Reordered) {
                // Recorded by re-compression from now on: the report says
                // why (passthroughRefusal()); the pictures come at once.
                s.refuse(e.detail());
                again = true;
            } else {
                {
                    std::lock_guard lock(s.mutex);
                    s.failure = e.kind();
                }
                // One report per outage: reported is reset only by an arriving frame.
                if (!reported) {
                    reported = true;
                    reportOutage(s.camera, s.camera.address, QString(), e.detail());
                }
            }
        }
        // Cleared however the connection ended, so deliversPackets() is false while reconnecting.
        s.packets = false;
        if (again)
            continue;
        // pause() returns at once on a stop, so close() does not wait out a retry delay.
        if (s.stop || s.pause(retryMs))
            break;
        // With, say, 500 and 4000, successive failures wait 500, 1000, 2000, 4000 and 4000 ms; any
        // frame resets the wait to firstRetryMs.
        retryMs = std::min(retryMs * 2, t.maxRetryMs);
    }
    s.threadEnded();
}

void NetworkDevice::runSecond(std::shared_ptr<Session> session) {
    Session& s = *session;
    const Timing& t = s.timing;
    int retryMs = t.firstRetryMs;
    bool reported = false;
    while (!s.stop) {
        try {
            NetworkStream stream(s.camera, t.connectMs, s.stop, s.camera.subAddress);
            {
                std::lock_guard lock(s.mutex);
                // A working connection clears the problem shown to the user.
                s.subProblem.clear();
            }
            const double rate =
                stream.info().frameRate > 0 ? stream.info().frameRate : kFallbackRate;
            while (!s.stop) {
                QSize size;
                {
                    std::lock_guard lock(s.mutex);
                    size = s.size;
                }
                // Scaled to the same size that the main stream's pictures would have.
                QImage image = stream.next(size, t.readMs);
                // Only while the main stream is kept as it comes; otherwise
                // its own pictures are shown and recorded.
                if (s.subPictures)
                    s.deliver(std::move(image), rate);
                // Set after each picture, so run() stops decoding the main stream once this stream
                // gives pictures.
                s.subAlive = true;
                retryMs = t.firstRetryMs;
                reported = false;
            }
        } catch (const NetworkError& e) {
            // The main stream gives the pictures until this one is back.
            s.subAlive = false;
            if (s.stop)
                break;
            {
                std::lock_guard lock(s.mutex);
                // The user sees the text for the failure kind; the detail goes only to standard
                // error.
                s.subProblem = networkFailureText(e.kind());
            }
            if (!reported) {
                reported = true;
                reportOutage(s.camera, s.camera.subAddress, QStringLiteral(" second stream"),
                             e.detail());
            }
        }
        // The same doubling wait as the main stream, counted on its own.
        if (s.stop || s.pause(retryMs))
            break;
        retryMs = std::min(retryMs * 2, t.maxRetryMs);
    }
    s.threadEnded();
}
