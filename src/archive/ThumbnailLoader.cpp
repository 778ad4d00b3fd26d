/*
 * Runs one worker thread for the object's whole life. The worker takes jobs by index from a shared
 * list under one mutex, decodes each outside the lock, and posts the result back to the
 * user-interface thread. There, deliver() drops any result stamped with an older batch number.
 * load() and cancel() bump that number and reset the index, while add() only extends the list.
 */
#include "archive/ThumbnailLoader.h"

#include "archive/ThumbnailDecoder.h"

#include <QMetaObject>
#include <sys/resource.h>
#include <unistd.h>

ThumbnailLoader::ThumbnailLoader(QSize box, QObject* parent) : QObject(parent), m_box(box) {
    m_worker = std::thread([this] { run(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_worker.join();
}

void ThumbnailLoader::load(std::vector<Job> jobs) {
    m_pending = static_cast<int>(jobs.size());
    {
        std::lock_guard lock(m_mutex);
        // Bumping the batch makes every result still queued from the old list fail the check in
        // deliver(), and resetting m_next makes the worker start at the new list's front. For
        // example, if batch 4 is running, load() makes it 5, and a batch-4 picture that arrives
        // afterwards is dropped.
        ++m_batch;
        m_jobs = std::move(jobs);
        m_next = 0;
    }
    m_wake.notify_all();
    // An empty load has nothing to answer, so finished() comes at once.
    if (m_pending == 0)
        Q_EMIT finished();
}

void ThumbnailLoader::add(std::vector<Job> jobs) {
    if (jobs.empty())
        return;
    m_pending += static_cast<int>(jobs.size());
    {
        std::lock_guard lock(m_mutex);
        for (Job& job : jobs)
            m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void ThumbnailLoader::cancel() {
    m_pending = 0;
    std::lock_guard lock(m_mutex);
    ++m_batch;
    m_jobs.clear();
    m_next = 0;
}

void ThumbnailLoader::run() {
    // Decoding gives way to the user-interface thread when the two compete
    // for one core (a thread's nice value is its own on Linux).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);

    for (;;) {
        Job job;
        unsigned batch = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_next < m_jobs.size(); });
            if (m_stop)
                return;
            // The job is copied rather than moved, and the batch is read in the same locked
            // section. So the result carries the batch its job came from, even if load() runs
            // during the decode.
            job = m_jobs[m_next++];
            batch = m_batch;
        }
        QImage thumbnail = ThumbnailDecoder::decode(job.path, m_box);
        // Posted to this object on the user-interface thread; a post still
        // queued when the object goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, batch, position = job.position, thumbnail = std::move(thumbnail)] {
                deliver(batch, position, thumbnail);
            },
            Qt::QueuedConnection);
    }
}

void ThumbnailLoader::deliver(unsigned batch, int position, const QImage& thumbnail) {
    {
        std::lock_guard lock(m_mutex);
        // m_batch is written by load() and cancel() under the mutex, so it is read under the mutex
        // here as well.
        if (batch != m_batch)
            return;
    }
    --m_pending;
    Q_EMIT thumbnailReady(position, thumbnail);
    if (m_pending == 0)
        Q_EMIT finished();
}
