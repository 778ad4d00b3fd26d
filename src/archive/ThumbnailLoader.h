#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Decodes the thumbnails of a wall on a worker thread, one after the other
// in the order given, and hands each one to the user-interface thread.
//
// load() replaces whatever batch was running: the worker drops the old batch
// at its next picture, and results of an old batch that are still on their
// way are discarded, so thumbnailReady() only ever carries pictures of the
// latest batch; add() puts more jobs at the end of the running batch. Every
// job of a batch is answered exactly once (a null image when the file cannot
// be read), in order; finished() follows each answer that leaves no job of
// the batch waiting.
//
// The worker only decodes and posts; it touches no object of the program.
// The object itself belongs to the user-interface thread (create, load(),
// cancel() and destroy it there); its destructor stops and joins the worker.
class ThumbnailLoader final : public QObject {
    Q_OBJECT
public:
    struct Job {
        int position = 0; // place of the thumbnail on the wall
        QString path;
    };

    explicit ThumbnailLoader(QSize box, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    void load(std::vector<Job> jobs);
    void add(std::vector<Job> jobs);
    // Drops the running batch; nothing more of it arrives.
    void cancel();
    bool busy() const { return m_pending > 0; }

Q_SIGNALS:
    void thumbnailReady(int position, const QImage& thumbnail);
    void finished();

private:
    void run();
    void deliver(unsigned batch, int position, const QImage& thumbnail);

    const QSize m_box;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Job> m_jobs; // guarded by m_mutex
    size_t m_next = 0;       // guarded by m_mutex
    unsigned m_batch = 0;    // guarded by m_mutex; also read on the UI thread
    bool m_stop = false;     // guarded by m_mutex
    int m_pending = 0;       // UI thread only: jobs of the current batch not yet delivered
    std::thread m_worker;
};
