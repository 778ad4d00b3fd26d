/*
 * Runs one connection trial on a detached thread and hands the outcome back to the user-interface
 * thread. Each start() makes a new shared Trial held by both the probe and the thread. The thread
 * fills a Result and posts it to the application object. deliver() emits finished() only when that
 * Trial is still the probe's current one.
 */
#include "platform/capture/NetworkProbe.h"

#include "platform/capture/NetworkDevice.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <thread>

struct NetworkProbe::Trial {
    std::atomic<bool> stop{false};
    QPointer<NetworkProbe> owner; // read on the user-interface thread only
};

NetworkProbe::NetworkProbe(std::shared_ptr<StreamInfoCache> cache, QObject* parent)
    : QObject(parent), m_cache(std::move(cache)) {}

NetworkProbe::~NetworkProbe() {
    cancel();
}

void NetworkProbe::cancel() {
    if (m_trial)
        m_trial->stop = true;
    // The thread keeps its own reference to the Trial, so dropping this one frees nothing in use;
    // deliver() then finds a different or null m_trial.
    m_trial.reset();
}

void NetworkProbe::start(const NetworkCamera& camera, int timeoutMs) {
    cancel();
    auto trial = std::make_shared<Trial>();
    trial->owner = this;
    m_trial = trial;
    std::thread([trial, camera, timeoutMs, cache = m_cache] {
        Result result;
        const auto began = std::chrono::steady_clock::now();
        try {
            NetworkStream stream(camera, timeoutMs, trial->stop);
            result.info = stream.info();
            if (cache)
                cache->store(camera.address, result.info);
            // The picture within what is left of the time-out.
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - began)
                                   .count();
            // The picture gets what is left of timeoutMs, but at least one second: with 10000 ms
            // and 9500 spent connecting it gets 1000 ms, not 500.
            result.picture = stream.next(QSize(), std::max<int>(1000, timeoutMs - int(spent)));
            result.ok = true;
        } catch (const NetworkError& e) {
            result.failure = e.kind();
            result.detail = e.detail();
        }
        if (trial->stop)
            return;
        // Posted to the application object, which outlives every window; the
        // probe may be gone by the time it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [trial, result] {
                if (NetworkProbe* probe = trial->owner.data())
                    probe->deliver(trial, result);
            },
            Qt::QueuedConnection);
    }).detach();
}

void NetworkProbe::deliver(const std::shared_ptr<Trial>& trial, const Result& result) {
    if (trial != m_trial)
        return;
    m_trial.reset();
    Q_EMIT finished(result);
}
