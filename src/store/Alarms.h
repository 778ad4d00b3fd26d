#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class Tdbhouse;

// Typed calls of the statements on table bjb, one row per alarm snapshot.
// Each call runs one statement of Statements.h in the program's usual order
// (close, clear, add the text, set the parameters by name, run) on the query
// object its comment names, and hands the rows back typed; a selection reads
// all its rows and closes its query object again, except the listings of
// qlistbj, which the alarm grid keeps standing on its current row.
//
// Every failure throws DbError: no open connection, a statement the database
// rejects, a stored iid or pxid that is not an integer. A call that writes
// several rows in one transaction writes all of them or, on an error, none.
// User-interface thread only, like the data module.
namespace store {

// The values of sendbz.
inline constexpr QLatin1StringView kAlarmUnsent("N");
inline constexpr QLatin1StringView kAlarmMailed("Y");

// The most rows oldAlarms() and oldMailedAlarms() give in one call.
inline constexpr int kOldAlarmsPerCall = 2000;

// One row of bjb. bjsj ("yyyy-MM-dd HH:mm:ss") and drq ("yyyy-MM-dd") are
// the stored texts: a listing has thousands of rows, and parsing each
// date-time would cost more than the query; DbQuery::kDateTimeFormat and
// kDateFormat read them. pxid is empty until a listing has numbered the row.
// Any other NULL reads as an empty text.
struct AlarmRow {
    int iid = 0;
    QString strpath;
    QString bjsj;
    QString drq;
    QString sendbz;
    std::optional<int> pxid;
    QString sxt; // the camera's name; empty for a snapshot of a one-camera version
    friend bool operator==(const AlarmRow&, const AlarmRow&) = default;
};

// A row of bjb by its file only.
struct AlarmFile {
    int iid = 0;
    QString strpath;
    friend bool operator==(const AlarmFile&, const AlarmFile&) = default;
};

// A listed row and the number it has now (0 when it has none).
struct AlarmNumbering {
    int iid = 0;
    int pxid = 0;
};

// --- the alarm check and the alarm mail ---------------------------------------------

// kInsertBjb on qbj: the row of a snapshot of the camera `camera` taken at
// `time`, kept at `path`, not yet mailed (sendbz "N"); drq is the day of
// `time`.
void insertAlarm(Tdbhouse& db, const QString& path, const QDateTime& time,
                 const QString& camera = {});

// kCountBjbBySendbz, with "N", on qpdbj: the number of rows not yet mailed,
// read through the alias expr1001.
int countUnsentAlarms(Tdbhouse& db);

// kSelectTop20Bjb, with "N", on qcxbj: up to 20 rows not yet mailed, oldest
// (lowest iid) first.
std::vector<AlarmRow> oldestUnsentAlarms(Tdbhouse& db);

// kUpdateBjbSendbz, with "Y", on qupbj, once per row: marks the rows mailed,
// in one transaction. No rows: nothing runs.
void markAlarmsMailed(Tdbhouse& db, const QList<int>& iids);

// --- the alarm page -------------------------------------------------------------------

// kSelectBjbByDate on qlistbj: the rows of the days `from` to `to`, both
// included, in iid order; with a camera (kSelectBjbByDateAndCamera) only that
// camera's. qlistbj stays open on the first of them.
std::vector<AlarmRow> openAlarmListing(Tdbhouse& db, const QDate& from, const QDate& to,
                                       const std::optional<QString>& camera = {});

// kSelectBjbCameras on a query object of its own: the cameras the snapshots
// name, in order.
QStringList alarmCameras(Tdbhouse& db);

// kSelectAllBjb on qlistbj: every row, in iid order. qlistbj stays open on
// the first of them.
std::vector<AlarmRow> openAllAlarms(Tdbhouse& db);

// The days of a listing, both included, and the camera it is limited to
// (none: every camera); no days: every row.
struct AlarmDays {
    QDate from;
    QDate to;
    std::optional<QString> camera = {};
};

// kSelectBjbByDate (kSelectBjbByDateAndCamera for one camera, kSelectAllBjb
// without days) on a forward-only query of its own, so that the rows are read as they come and
// never held twice: the rows in iid order, handed to `take` in chunks, the first of at most
// `firstChunk` rows (what a first screen shows), the others of at most
// `chunk`. `take` returns false to stop the reading. Returns the number of
// rows handed over. Any thread whose connection `db` is.
int readAlarmListing(Tdbhouse& db, const std::optional<AlarmDays>& days, int firstChunk, int chunk,
                     const std::function<bool(std::vector<AlarmRow>&& rows)>& take);

// kUpdateBjbPxid, the statement of qup (closed first), prepared once for all
// rows: gives the rows the numbers 1 ... n in the order given, in one
// transaction. A row that already carries its number is not written again.
// `advance` runs once per row, in order. Returns how many rows were written.
int renumberAlarms(Tdbhouse& db, const std::vector<AlarmNumbering>& rows,
                   const std::function<void()>& advance = {});

// kDeleteAllBjb on qdel: deletes every row, mailed or not. Returns the number
// of rows deleted.
int deleteAllAlarms(Tdbhouse& db);

// kDeleteBjbByIid, the statement of qdel (closed first), prepared once for
// all rows: deletes these rows in one transaction, all or none. Returns the
// number of rows deleted.
int deleteAlarms(Tdbhouse& db, const std::vector<int>& iids);

// --- the housekeeping -------------------------------------------------------------------

// kSelectOldBjb on qyp: up to kOldAlarmsPerCall rows of the days before
// `day`, mailed or not.
std::vector<AlarmFile> oldAlarms(Tdbhouse& db, const QDate& day);

// kSelectOldMailedBjb, with "Y", on qyp: up to kOldAlarmsPerCall mailed rows
// of the days before `day`.
std::vector<AlarmFile> oldMailedAlarms(Tdbhouse& db, const QDate& day);

// kDeleteBjbByIid on qdel: deletes the row `iid`. Returns the number of rows
// deleted (0 or 1).
int deleteAlarm(Tdbhouse& db, int iid);

// --- reading back -----------------------------------------------------------------------

// kSelectAllBjb on a query object of its own, so that qlistbj stays as it
// is: every row, in iid order.
std::vector<AlarmRow> allAlarms(Tdbhouse& db);

} // namespace store
