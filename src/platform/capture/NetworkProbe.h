#pragma once

#include "platform/capture/NetworkCamera.h"
#include "platform/capture/NetworkStream.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class StreamInfoCache;

// "测试连接": tries a network camera once, on a thread of its own, so that
// the window goes on answering: connects within the time-out, reads one
// picture at the stream's own size, and reports what it found or why it
// failed. What it learns of the stream goes into the cache as well.
//
// The object belongs to the user-interface thread. start() drops a trial
// that is still running (its result never arrives); so do cancel() and the
// destructor, which never wait: a trial caught in a step nothing can cut
// short ends on its own and reports to nobody.
class NetworkProbe final : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        StreamInfo info;
        QImage picture;
        NetworkFailure failure = NetworkFailure::Other;
        QString detail; // the library's words, any password masked
    };

    explicit NetworkProbe(std::shared_ptr<StreamInfoCache> cache = {}, QObject* parent = nullptr);
    ~NetworkProbe() override;

    void start(const NetworkCamera& camera, int timeoutMs = 10000);
    void cancel();
    bool busy() const { return m_trial != nullptr; }

Q_SIGNALS:
    void finished(const NetworkProbe::Result& result);

private:
    struct Trial;
    void deliver(const std::shared_ptr<Trial>& trial, const Result& result);

    std::shared_ptr<StreamInfoCache> m_cache;
    std::shared_ptr<Trial> m_trial;
};
