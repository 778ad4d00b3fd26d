#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes a camera's alarm snapshots on a thread of its own, so that saving
// the pictures (a BMP written, read back and removed, then a baseline JPEG at
// quality 90, as the program has always made them) never holds up the
// user-interface thread while the cameras' frames arrive.
//
// write() only queues; each snapshot's result comes back on the thread that
// made the writer, in the order they were asked for, through its `done`
// callback: an empty text when both steps succeeded, else the error (a
// failed snapshot leaves neither its BMP nor its JPEG). finish() waits for
// every snapshot asked for and delivers its result at once; the destructor
// does the same, so no snapshot asked for is lost at the end of a run.
// Errors of the callbacks propagate to finish()'s caller or, when delivered
// from the event loop, to the loop's guard.
class SnapshotWriter final : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QString& error)>;

    explicit SnapshotWriter(QObject* parent = nullptr);
    ~SnapshotWriter() override;

    // Queues `picture` to be saved as `bmp` and then `jpg`; failures name
    // `folder`, so that a lasting cause stays one text.
    void write(QImage picture, QString bmp, QString jpg, QString folder, Done done);
    // Waits until every snapshot asked for is written and delivers the
    // results not yet delivered.
    void finish();

    // The work of one snapshot, on the calling thread; the error text, empty
    // on success.
    static QString save(const QImage& picture, const QString& bmp, const QString& jpg,
                        const QString& folder);

private:
    struct Job {
        QImage picture;
        QString bmp;
        QString jpg;
        QString folder;
        Done done;
        QString error;
    };
    void run();
    void deliverWritten();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;   // waiting to be written
    std::deque<Job> m_written; // written, waiting for delivery
    bool m_busy = false;       // the thread is writing one
    bool m_stop = false;
    std::thread m_thread;
};
