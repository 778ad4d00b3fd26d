#pragma once

#include "store/Alarms.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reads the alarm page's listings and numbers their rows, on a thread of its
// own with a database connection of its own (the program folder's database),
// so that a listing of any length never holds the user-interface thread.
//
// start() replaces whatever listing was running: the worker stops reading an
// old listing at its next chunk and never numbers it, and what of it is
// still on its way is discarded, so the signals only ever carry the latest
// listing. For each listing, in order: rowsRead() once or more with its rows
// in iid order (the first chunk small, for the first screen), then
// listingRead() with the number of rows, then numbered() with the number of
// rows whose pxid was written (1 ... n over the listing, in one transaction;
// rows already numbered are not written again). An error ends the listing
// with failed() instead; a failure of the numbering comes after
// listingRead().
//
// The worker only reads, writes pxid and posts; it touches no object of the
// program. The object belongs to the user-interface thread (create, start(),
// cancel() and destroy it there); its destructor stops and joins the worker,
// which finishes a numbering transaction it has begun first.
class AlarmListingWorker final : public QObject {
    Q_OBJECT
public:
    // Rows of the first chunk: more than a screen of the grid shows.
    static constexpr int kFirstChunk = 256;
    static constexpr int kChunk = 4096;

    explicit AlarmListingWorker(QString programFolder, QObject* parent = nullptr);
    ~AlarmListingWorker() override;

    // Starts a listing of the days (every row without days); returns its
    // number, which the signals carry.
    unsigned start(const std::optional<store::AlarmDays>& days);
    // Drops the running listing; nothing more of it arrives.
    void cancel();
    // A listing is being read or numbered.
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void rowsRead(unsigned listing, const std::vector<store::AlarmRow>& rows);
    void listingRead(unsigned listing, int rows);
    void numbered(unsigned listing, int written);
    void failed(unsigned listing, const QString& step, const QString& error);

private:
    void run();
    void work(class Tdbhouse& db, unsigned listing, const std::optional<store::AlarmDays>& days);
    bool current(unsigned listing);
    // Runs `emit` on the user-interface thread when `listing` is still the
    // latest one there.
    void post(unsigned listing, std::function<void()> emit, bool last = false);

    const QString m_programFolder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned m_listing = 0;                        // guarded by m_mutex: the latest listing
    std::optional<unsigned> m_pendingStart;        // guarded by m_mutex
    std::optional<store::AlarmDays> m_pendingDays; // guarded by m_mutex
    bool m_stop = false;                           // guarded by m_mutex
    bool m_busy = false;                           // UI thread only
    std::thread m_worker;
};
