/*
 * Writes rows now or, when the database is only briefly unable to take them, keeps them and
 * retries them in arrival order on a one-second timer. write() tries at once only while nothing
 * waits. The timer's ticks and the destructor both run retry(), which works through the queue
 * until a write still has to wait.
 */
#include "store/RowWriter.h"

#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "store/DbQuery.h"

namespace {
const QString kWaitKey = QStringLiteral("database busy");
} // namespace

RowWriter::RowWriter(Tdbhouse& db, ErrorReport& errors, QObject* parent)
    : QObject(parent), m_db(db), m_errors(errors) {
    m_timer.setObjectName(QStringLiteral("rowRetry"));
    m_timer.setInterval(kRetryMs);
    // Not a guarded tick: the timer runs only while writes wait.
    connect(&m_timer, &QTimer::timeout, this,
            [this] { runGuarded(QStringLiteral("row retry"), m_errors, [this] { retry(); }); });
}

// Stops the timer first so that no tick runs during destruction, then gives the kept writes one
// last try. Whatever still waits afterwards is dropped with the deque.
RowWriter::~RowWriter() {
    m_timer.stop();
    runGuarded(QStringLiteral("row retry"), m_errors, [this] { retry(); });
}

void RowWriter::write(const QString& what, Write write) {
    Kept kept{what, std::move(write)};
    // While writes wait, a new one is queued untried, so it never lands before an earlier one.
    if (m_waiting.empty() && attempt(kept))
        return;
    m_waiting.push_back(std::move(kept));
    if (!m_timer.isActive())
        m_timer.start();
}

bool RowWriter::attempt(const Kept& kept) {
    try {
        kept.write(m_db);
        return true;
    } catch (const DbError& e) {
        // A failure that waiting cannot cure goes back to the caller of write() or retry().
        if (!e.passing())
            throw;
        m_errors.report(kWaitKey, QStringLiteral("the database cannot take rows now (%1); they "
                                                 "are written as soon as it can: %2")
                                      .arg(kept.what, e.message()));
        return false;
    }
}

void RowWriter::retry() {
    while (!m_waiting.empty()) {
        // The head stays queued until it has gone through or failed for good. This keeps the order
        // of the queue.
        const Kept& head = m_waiting.front();
        try {
            if (!attempt(head))
                return; // still busy: the next tick tries again
        } catch (const std::exception& e) {
            // Waiting will not help this one.
            m_errors.report(head.what, QString::fromUtf8(e.what()));
        }
        // This line is reached after a success, or after a lasting failure that has been reported.
        // A passing failure returns above and leaves the head in place.
        m_waiting.pop_front();
    }
    m_timer.stop();
}
