/*
 * Frees space in the recording folder on two guarded timers. The constructor names each timer,
 * sets its interval and routes its timeout through connectGuardedTick to one of the two deletion
 * methods, and nothing runs until start(). Each tick measures free space and returns early above
 * its threshold; otherwise it removes files of the oldest finished recordings, skipping the paths
 * pathsBeingWritten returns. The ten-minute tick also deletes rows and old snapshots. Per-tick
 * Failures gather the undeletable paths for one report line, and m_indexesReady, shared by both
 * ticks, stops index creation once it succeeds.
 */
#include "archive/Housekeeping.h"

#include "archive/ArchiveIndexes.h"
#include "archive/FileRemoval.h"
#include "archive/RecordingsInProgress.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/filesystem/FreeSpace.h"
#include "settings/TGlobal.h"
#include "store/Alarms.h"
#include "store/DbQuery.h"
#include "store/Recordings.h"
#include "store/Tdbhouse.h"

#include <QFileInfo>
#include <optional>
#include <vector>

namespace {

// Compared with free space rounded to one decimal: 2.04 GB rounds to 2.0, which is not above 2.0,
// so the tick deletes; 2.06 rounds to 2.1 and the tick returns.
constexpr double kRowsRuleGB = 2.0;
// Compared at four decimals: 3.00004 GB becomes 3.0000 and the tick deletes; 3.00006 becomes
// 3.0001 and it returns.
constexpr double kFilesRuleGB = 3.0;

// Whether nothing is left at the path: deleted now or missing before.
bool removeIfThere(const QString& path) {
    // A missing file counts as removed, so its row can still be deleted.
    if (!QFileInfo::exists(path))
        return true;
    return deleteFile(path);
}

} // namespace

// Only the first path is kept and later ones only raise the count, so add(a) then add(b) leaves
// count 2 and first a.
void Housekeeping::Failures::add(const QString& path) {
    if (count++ == 0)
        first = path;
}

Housekeeping::Housekeeping(TGlobal& global, Tdbhouse& db, const FreeSpace& space,
                           const Clock& clock, ErrorReport& errors, QObject* parent)
    : QObject(parent), m_global(global), m_db(db), m_space(space), m_clock(clock),
      m_errors(errors) {
    m_typdel.setObjectName(QStringLiteral("typdel"));
    m_typdel.setInterval(kTypdelInterval);
    m_tdelsj.setObjectName(QStringLiteral("tdelsj"));
    m_tdelsj.setInterval(kTdelsjInterval);
    connectGuardedTick(m_typdel, QStringLiteral("typdelTimer"), m_errors,
                       [this] { deleteOldestRecordings(); });
    connectGuardedTick(m_tdelsj, QStringLiteral("tdelsjTimer"), m_errors,
                       [this] { deleteOldestRecordingFiles(); });
}

void Housekeeping::start() {
    m_typdel.start();
    m_tdelsj.start();
}

void Housekeeping::stop() {
    m_typdel.stop();
    m_tdelsj.stop();
}

std::optional<double> Housekeeping::freeGB() const {
    return DriveFreeGB(m_space, m_global.strzxylj);
}

void Housekeeping::ensureIndexes() {
    // A false result leaves the flag unset, so the next tick tries again.
    if (!m_indexesReady)
        m_indexesReady = ensureArchiveIndexes(m_db.adoacccon);
}

void Housekeeping::report(const QString& where, const Failures& failures) {
    // The same failure on every tick stays one line of the report, whose
    // count rises.
    if (failures.count > 0)
        m_errors.report(where, QStringLiteral("%1 file(s) could not be deleted, the first: %2")
                                   .arg(failures.count)
                                   .arg(failures.first));
}

void Housekeeping::deleteOldestRecordings() {
    const std::optional<double> free = freeGB();
    if (!free || roundHalfEven(*free, 1) > kRowsRuleGB)
        return;
    // Skipped while setShowLivePage has not been given a function.
    if (m_showLivePage)
        m_showLivePage();
    ensureIndexes();

    const std::vector<store::RecordingRow> rows = store::fiveOldestFinishedRecordings(m_db);
    const QSet<QString> writing = pathsBeingWritten(m_db);

    Failures failures;
    for (const store::RecordingRow& row : rows) {
        // A file that is still there keeps its row, so the next tick tries
        // it again; the file of the running recording is not this row's.
        if (!writing.contains(row.strpath) && !removeIfThere(row.strpath)) {
            failures.add(row.strpath);
            continue;
        }
        // A row whose file is being written reaches here too: the short-circuit skips the removal,
        // so the row is deleted while the file stays.
        store::deleteRecording(m_db, row.iid);
    }
    // Runs after the recording rows are gone, so the oldest day it reads reflects what this tick
    // left.
    purgeOldSnapshots(failures);
    report(QStringLiteral("typdelTimer"), failures);
}

void Housekeeping::purgeOldSnapshots(Failures& failures) {
    const std::optional<QDate> oldest = store::oldestRecordingDay(m_db);
    // With no recording left, the snapshots of the days before today go.
    QDate keepFrom = m_clock.now().date();
    // A found but invalid date stops the purge; only a missing date falls back to today.
    if (oldest) {
        keepFrom = *oldest;
        if (!keepFrom.isValid())
            return;
    }

    const bool mailing = TGlobal::isOn(m_global.strqyemail);
    const std::vector<store::AlarmFile> rows =
        mailing ? store::oldMailedAlarms(m_db, keepFrom) : store::oldAlarms(m_db, keepFrom);
    if (rows.empty())
        return;

    // One transaction for the batch: a commit per row would hold the
    // user-interface thread for seconds with thousands of snapshots.
    QSqlDatabase& db = m_db.adoacccon;
    // When no transaction could be started, the deletes run without one and the rollback and
    // commit below are skipped.
    const bool inTransaction = db.transaction();
    try {
        for (const store::AlarmFile& row : rows) {
            if (!removeIfThere(row.strpath)) {
                failures.add(row.strpath);
                continue;
            }
            store::deleteAlarm(m_db, row.iid);
        }
    } catch (...) {
        // Undoes this batch's row deletes, then rethrows for the tick's guard; files removed
        // before the error stay removed.
        if (inTransaction)
            db.rollback();
        throw;
    }
    if (inTransaction && !db.commit())
        throw DbError(QStringLiteral("the snapshot rows could not be deleted"));
}

void Housekeeping::deleteOldestRecordingFiles() {
    const std::optional<double> free = freeGB();
    if (!free || roundHalfEven(*free, 4) > kFilesRuleGB)
        return;
    ensureIndexes();

    const std::vector<store::RecordingRow> rows = store::twoOldestFinishedRecordings(m_db);
    const QSet<QString> writing = pathsBeingWritten(m_db);

    Failures failures;
    for (const store::RecordingRow& row : rows) {
        // A file being written is skipped without counting as a failure; unlike the other tick, no
        // row is deleted here.
        if (!writing.contains(row.strpath) && !removeIfThere(row.strpath))
            failures.add(row.strpath);
    }
    report(QStringLiteral("tdelsjTimer"), failures);
}
