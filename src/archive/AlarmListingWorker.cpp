/*
 * Runs listings of alarm rows on a thread of its own and hands the results to the user-interface
 * thread as queued signals. start() and cancel() each raise a shared listing number under the
 * mutex. The thread takes only the latest pending request, then reads it in chunks (rowsRead),
 * reports the count (listingRead) and renumbers the rows (numbered). A failure in any step ends
 * the listing with failed. Every post carries its listing number, and one that is no longer
 * current when it arrives is dropped.
 */
#include "archive/AlarmListingWorker.h"

#include "store/DbQuery.h"
#include "store/Tdbhouse.h"

#include <QMetaObject>
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

AlarmListingWorker::AlarmListingWorker(QString programFolder, QObject* parent)
    : QObject(parent), m_programFolder(std::move(programFolder)) {
    m_worker = std::thread([this] { run(); });
}

AlarmListingWorker::~AlarmListingWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Raising the number makes current() false for the listing being read and drops every
        // queued post. The join then only waits for run() to see m_stop.
        ++m_listing;
        m_pendingStart.reset();
    }
    m_wake.notify_all();
    m_worker.join();
}

unsigned AlarmListingWorker::start(const std::optional<store::AlarmDays>& days) {
    unsigned listing = 0;
    {
        std::lock_guard lock(m_mutex);
        // A request the thread has not yet taken is overwritten. After two quick starts that
        // return 1 and 2, only listing 2 is read.
        listing = ++m_listing;
        m_pendingStart = listing;
        m_pendingDays = days;
    }
    m_busy = true;
    m_wake.notify_all();
    return listing;
}

void AlarmListingWorker::cancel() {
    m_busy = false;
    std::lock_guard lock(m_mutex);
    // Only the number changes here; the thread notices the cancellation through current() or when
    // a post arrives.
    ++m_listing;
    m_pendingStart.reset();
}

bool AlarmListingWorker::current(unsigned listing) {
    std::lock_guard lock(m_mutex);
    return listing == m_listing && !m_stop;
}

void AlarmListingWorker::post(unsigned listing, std::function<void()> emit, bool last) {
    // Posted to this object on the user-interface thread; a post still
    // queued when the object goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, listing, emit = std::move(emit), last] {
            {
                std::lock_guard lock(m_mutex);
                // This post is dropped when a start or cancel has happened since it was queued.
                if (listing != m_listing)
                    return;
            }
            // Only a listing's last post, its numbered or failed, clears m_busy, and it does so on
            // the user-interface thread.
            if (last)
                m_busy = false;
            emit();
        },
        Qt::QueuedConnection);
}

void AlarmListingWorker::run() {
    // Reading gives way to the user-interface thread when the two compete
    // for one core (a thread's nice value is its own on Linux).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    // The connection is made, used and closed on this thread only.
    Tdbhouse db;
    for (;;) {
        unsigned listing = 0;
        std::optional<store::AlarmDays> days;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pendingStart; });
            if (m_stop)
                return;
            listing = *m_pendingStart;
            days = m_pendingDays;
            // Taking the request clears it, so a start that arrives during work() is picked up by
            // the next wait.
            m_pendingStart.reset();
        }
        // The connection is opened on the first listing and then kept. When the open fails, that
        // listing fails and the next start tries again.
        if (!db.isOpen() && !db.open(m_programFolder)) {
            post(
                listing,
                [this, listing, why = db.lastError()] {
                    Q_EMIT failed(listing, QStringLiteral("ShowAlarmPage"), why);
                },
                true);
            continue;
        }
        work(db, listing, days);
    }
}

void AlarmListingWorker::work(Tdbhouse& db, unsigned listing,
                              const std::optional<store::AlarmDays>& days) {
    std::vector<store::AlarmNumbering> numbering;
    int rows = 0;
    try {
        rows = store::readAlarmListing(db, days, kFirstChunk, kChunk,
                                       [&](std::vector<store::AlarmRow>&& chunk) {
                                           for (const store::AlarmRow& r : chunk)
                                               numbering.push_back({r.iid, r.pxid.value_or(0)});
                                           post(listing, [this, listing, chunk = std::move(chunk)] {
                                               Q_EMIT rowsRead(listing, chunk);
                                           });
                                           // The return value tells the reader whether this
                                           // listing is still the current one.
                                           return current(listing);
                                       });
    } catch (const std::exception& e) {
        post(
            listing,
            [this, listing, why = QString::fromUtf8(e.what())] {
                Q_EMIT failed(listing, QStringLiteral("ShowAlarmPage"), why);
            },
            true);
        return;
    }
    // A listing that was replaced or cancelled during reading posts neither listingRead nor a
    // numbering.
    if (!current(listing))
        return;
    post(listing, [this, listing, rows] { Q_EMIT listingRead(listing, rows); });

    try {
        // The numbering runs after listingRead is posted, so the rows are already on their way to
        // the views before the transaction starts.
        const int written = store::renumberAlarms(db, numbering);
        post(
            listing, [this, listing, written] { Q_EMIT numbered(listing, written); }, true);
    } catch (const std::exception& e) {
        post(
            listing,
            [this, listing, why = QString::fromUtf8(e.what())] {
                Q_EMIT failed(listing, QStringLiteral("RenumberAlarms"), why);
            },
            true);
    }
}
