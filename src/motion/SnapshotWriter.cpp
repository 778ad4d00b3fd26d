/*
 * Saves alarm snapshots on a worker thread and hands each result back on the writer's own thread.
 * write() queues a Job under m_mutex and wakes run(), which saves it with the lock released, moves
 * it to m_written and posts deliverWritten() through the event loop. deliverWritten() runs each
 * done callback in queue order. finish() blocks until nothing is queued or being saved, then
 * delivers at once. The destructor finishes, then sets m_stop and joins the thread.
 */
#include "motion/SnapshotWriter.h"

#include "platform/imaging/JpegWriter.h"

#include <QFile>
#include <QMetaObject>

// m_thread is the last member declared, so the mutex, condition variables and queues already exist
// when run() starts.
SnapshotWriter::SnapshotWriter(QObject* parent) : QObject(parent), m_thread([this] { run(); }) {}

// finish() comes before m_stop is set, so every queued job is saved and delivered; a throwing
// callback is swallowed so the thread is still stopped and joined.
SnapshotWriter::~SnapshotWriter() {
    try {
        finish();
    } catch (...) {
        // A result's own failure; the others were delivered before it.
    }
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SnapshotWriter::write(QImage picture, QString bmp, QString jpg, QString folder, Done done) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Job{std::move(picture), std::move(bmp), std::move(jpg), std::move(folder),
                              std::move(done), QString()});
    }
    m_wake.notify_one();
}

void SnapshotWriter::finish() {
    {
        std::unique_lock lock(m_mutex);
        // m_busy covers the last job: the queue is already empty while that job is being saved.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }
    deliverWritten();
}

void SnapshotWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // Once m_stop is set, the remaining queued jobs are still written; the thread returns only
        // when the queue is empty.
        if (m_queue.empty())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        job.error = save(job.picture, job.bmp, job.jpg, job.folder);
        job.picture = QImage(); // the frame's pixels go back now, not at delivery
        lock.lock();
        m_written.push_back(std::move(job));
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
        // Delivered on the writer's own thread by its event loop.
        QMetaObject::invokeMethod(this, &SnapshotWriter::deliverWritten, Qt::QueuedConnection);
    }
}

void SnapshotWriter::deliverWritten() {
    std::deque<Job> written;
    {
        std::lock_guard lock(m_mutex);
        // Callbacks run without the lock, so a callback may call write().
        written.swap(m_written);
    }
    while (!written.empty()) {
        Job job = std::move(written.front());
        written.pop_front();
        if (!job.done)
            continue;
        try {
            job.done(job.error);
        } catch (...) {
            // The results after this one are still delivered, later.
            std::lock_guard lock(m_mutex);
            // The undelivered jobs go back in front of any newer ones, so the order of results
            // holds.
            m_written.insert(m_written.begin(), std::make_move_iterator(written.begin()),
                             std::make_move_iterator(written.end()));
            if (!m_written.empty())
                QMetaObject::invokeMethod(this, &SnapshotWriter::deliverWritten,
                                          Qt::QueuedConnection);
            throw;
        }
    }
}

QString SnapshotWriter::save(const QImage& picture, const QString& bmp, const QString& jpg,
                             const QString& folder) {
    const auto failure = [&folder](const char* what) {
        return QStringLiteral("cannot %1 the alarm snapshot in %2")
            .arg(QLatin1String(what), folder);
    };
    // A failed write leaves nothing behind: no partial BMP, no JPEG (the
    // JPEG writer replaces its file in one step).
    if (picture.isNull() || !picture.save(bmp, "BMP")) {
        QFile::remove(bmp);
        return failure("write");
    }
    // The JPEG is encoded from the BMP as read back from disk, not from the picture in memory.
    const QImage saved(bmp, "BMP");
    QFile::remove(bmp);
    if (saved.isNull())
        return failure("read back");
    try {
        writeJpeg(saved, jpg, 90);
    } catch (const JpegError&) {
        return failure("encode");
    }
    return {};
}
