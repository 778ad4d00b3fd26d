/*
 * Gathers the alarm table's reads and writes as free functions over the data module. Single
 * statements run through its named DbQuery objects. Bulk renumbering and deletes go through
 * runInOneTransaction with a single statement. readAlarmListing streams a listing in chunks from a
 * forward-only QSqlQuery. Listings opened on qlistbj stay open on their first row for the caller;
 * the other shared-query reads close their query once the rows are copied.
 */
#include "store/Alarms.h"

#include "store/Batch.h"
#include "store/DbQuery.h"
#include "store/JetSql.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <string_view>
#include <utility>

namespace store {

namespace {

constexpr std::string_view kOldAlarmsLimit = "select top 2000 ";
// The build fails if the per-call limit and the "select top 2000 " prefix of either old-snapshot
// statement drift apart.
static_assert(kOldAlarmsPerCall == 2000 &&
                  std::string_view(kSelectOldBjb).starts_with(kOldAlarmsLimit) &&
                  std::string_view(kSelectOldMailedBjb).starts_with(kOldAlarmsLimit),
              "the row limit of the old snapshots is the one the statements carry");

AlarmRow alarmAt(const DbQuery& q) {
    AlarmRow row;
    row.iid = q.integer(QStringLiteral("iid"));
    row.strpath = q.text(QStringLiteral("strpath"));
    row.bjsj = q.text(QStringLiteral("bjsj"));
    row.drq = q.text(QStringLiteral("drq"));
    row.sendbz = q.text(QStringLiteral("sendbz"));
    // A null pxid leaves the field at its default instead of being read as a number.
    if (!q.isNull(QStringLiteral("pxid")))
        row.pxid = q.integer(QStringLiteral("pxid"));
    row.sxt = q.text(QStringLiteral("sxt"));
    return row;
}

// The rows of an open query, which stays open.
std::vector<AlarmRow> readAlarms(DbQuery& q) {
    std::vector<AlarmRow> rows;
    // recordCount only sizes the reservation; the loop reads until eof, whatever the count said.
    rows.reserve(static_cast<size_t>(q.recordCount()));
    for (; !q.eof(); q.next())
        rows.push_back(alarmAt(q));
    return rows;
}

// The rows of an open listing, which then stands on its first row again.
std::vector<AlarmRow> takeListing(DbQuery& q) {
    std::vector<AlarmRow> rows = readAlarms(q);
    // Rewinds, so the query, left open for the caller, stands on the first row as it did after
    // open().
    q.first();
    return rows;
}

std::vector<AlarmFile> takeFiles(DbQuery& q) {
    std::vector<AlarmFile> rows;
    rows.reserve(static_cast<size_t>(q.recordCount()));
    for (; !q.eof(); q.next())
        rows.push_back({q.integer(QStringLiteral("iid")), q.text(QStringLiteral("strpath"))});
    // The files are already copied out, so the query is closed at once.
    q.close();
    return rows;
}

} // namespace

void insertAlarm(Tdbhouse& db, const QString& path, const QDateTime& time, const QString& camera) {
    DbQuery& q = db.qbj;
    q.setStatement(kInsertBjb);
    q.setText(QStringLiteral("strpath"), path);
    q.setDateTime(QStringLiteral("bjsj"), time);
    // drq holds the date part of the same instant, so day ranges can compare against it while bjsj
    // keeps the time.
    q.setDate(QStringLiteral("drq"), time.date());
    // Every new row starts out waiting to be mailed.
    q.setText(QStringLiteral("sendbz"), kAlarmUnsent);
    q.setText(QStringLiteral("sxt"), camera);
    q.execSql();
}

int countUnsentAlarms(Tdbhouse& db) {
    DbQuery& q = db.qpdbj;
    q.setStatement(kCountBjbBySendbz);
    q.setText(QStringLiteral("t0"), kAlarmUnsent);
    q.open();
    const int count = q.eof() ? 0 : q.integer(QStringLiteral("expr1001"));
    q.close();
    return count;
}

std::vector<AlarmRow> oldestUnsentAlarms(Tdbhouse& db) {
    DbQuery& q = db.qcxbj;
    q.setStatement(kSelectTop20Bjb);
    q.setText(QStringLiteral("sendbz"), kAlarmUnsent);
    q.open();
    std::vector<AlarmRow> rows = readAlarms(q);
    q.close();
    return rows;
}

void markAlarmsMailed(Tdbhouse& db, const QList<int>& iids) {
    // An empty list returns before any transaction is begun.
    if (iids.isEmpty())
        return;
    QSqlDatabase& connection = db.adoacccon;
    if (!connection.isOpen())
        throw DbError(QStringLiteral("the database is not open"));
    if (!connection.transaction())
        throw DbError(QStringLiteral("cannot begin a transaction: ") +
                      connection.lastError().text());
    DbQuery& q = db.qupbj;
    try {
        for (int iid : iids) {
            q.setStatement(kUpdateBjbSendbz);
            q.setText(QStringLiteral("t0"), kAlarmMailed);
            q.setInt(QStringLiteral("iid"), iid);
            q.execSql();
        }
    } catch (...) {
        connection.rollback();
        throw;
    }
    // A failed commit is rolled back before the throw, so no transaction is left open.
    if (!connection.commit()) {
        const QString why = connection.lastError().text();
        connection.rollback();
        throw DbError(QStringLiteral("cannot commit the mailed rows: ") + why);
    }
}

std::vector<AlarmRow> openAlarmListing(Tdbhouse& db, const QDate& from, const QDate& to,
                                       const std::optional<QString>& camera) {
    DbQuery& q = db.qlistbj;
    // With a camera, the camera statement is used, and only then is sxt bound.
    q.setStatement(camera ? kSelectBjbByDateAndCamera : kSelectBjbByDate);
    q.setDate(QStringLiteral("rq0"), from);
    q.setDate(QStringLiteral("rq1"), to);
    if (camera)
        q.setText(QStringLiteral("sxt"), *camera);
    q.open();
    return takeListing(q);
}

QStringList alarmCameras(Tdbhouse& db) {
    // A query of its own on the data module's connection, so no shared query object loses its open
    // result.
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectBjbCameras);
    q.open();
    QStringList cameras;
    for (; !q.eof(); q.next())
        cameras.append(q.text(QStringLiteral("sxt")));
    return cameras;
}

std::vector<AlarmRow> openAllAlarms(Tdbhouse& db) {
    DbQuery& q = db.qlistbj;
    q.setStatement(kSelectAllBjb);
    q.open();
    return takeListing(q);
}

int readAlarmListing(Tdbhouse& db, const std::optional<AlarmDays>& days, int firstChunk, int chunk,
                     const std::function<bool(std::vector<AlarmRow>&& rows)>& take) {
    // With no days every row is listed; days with a camera use the camera statement, and days
    // without one use the date statement.
    const char* statement = !days          ? kSelectAllBjb
                            : days->camera ? kSelectBjbByDateAndCamera
                                           : kSelectBjbByDate;
    auto failure = [statement](const QSqlQuery& q) {
        return DbError::fromDriver(q.lastError(),
                                   QStringLiteral("[statement \"%1\"]").arg(statement));
    };
    if (!db.adoacccon.isOpen())
        throw DbError(QStringLiteral("no open database connection [reading an alarm listing]"));
    QSqlQuery q(db.adoacccon);
    // Forward-only, so the driver need not keep the rows already handed on.
    q.setForwardOnly(true);
    if (!q.prepare(toSqlite(QString::fromUtf8(statement))))
        throw failure(q);
    if (days) {
        q.bindValue(QStringLiteral(":rq0"),
                    days->from.toString(QLatin1String(DbQuery::kDateFormat)));
        q.bindValue(QStringLiteral(":rq1"), days->to.toString(QLatin1String(DbQuery::kDateFormat)));
        if (days->camera)
            q.bindValue(QStringLiteral(":sxt"), *days->camera);
    }
    if (!q.exec())
        throw failure(q);
    // Column positions are looked up once from the result's record rather than by name on every
    // row.
    const QSqlRecord columns = q.record();
    const int iid = columns.indexOf(QStringLiteral("iid"));
    const int strpath = columns.indexOf(QStringLiteral("strpath"));
    const int bjsj = columns.indexOf(QStringLiteral("bjsj"));
    const int drq = columns.indexOf(QStringLiteral("drq"));
    const int sendbz = columns.indexOf(QStringLiteral("sendbz"));
    const int pxid = columns.indexOf(QStringLiteral("pxid"));
    const int sxt = columns.indexOf(QStringLiteral("sxt"));
    int read = 0;
    // firstChunk and chunk below 1 count as 1. With firstChunk 50, chunk 500 and 1200 rows, take
    // receives 50, 500, 500 and finally 150 rows, and 1200 is returned.
    size_t limit = static_cast<size_t>(std::max(firstChunk, 1));
    std::vector<AlarmRow> rows;
    while (q.next()) {
        AlarmRow row;
        bool ok = false;
        row.iid = q.value(iid).toInt(&ok);
        if (!ok)
            throw DbError(QStringLiteral("the iid \"%1\" of a row of bjb is not an integer")
                              .arg(q.value(iid).toString()));
        row.strpath = q.value(strpath).toString();
        row.bjsj = q.value(bjsj).toString();
        row.drq = q.value(drq).toString();
        row.sendbz = q.value(sendbz).toString();
        if (const QVariant number = q.value(pxid); !number.isNull()) {
            row.pxid = number.toInt(&ok);
            if (!ok)
                throw DbError(
                    QStringLiteral("the pxid \"%1\" of the row %2 of bjb is not an integer")
                        .arg(number.toString())
                        .arg(row.iid));
        }
        // sxt is read only when the result has that column; otherwise indexOf gives -1 and the
        // field stays empty.
        if (sxt >= 0)
            row.sxt = q.value(sxt).toString();
        rows.push_back(std::move(row));
        ++read;
        if (rows.size() >= limit) {
            // std::exchange hands the filled vector on and leaves rows empty for the next chunk. A
            // false answer stops the read and returns the count so far, handed rows included.
            if (!take(std::exchange(rows, {})))
                return read;
            limit = static_cast<size_t>(std::max(chunk, 1));
        }
    }
    // next() returns false both at the end and on a driver error, so the error is checked here.
    if (q.lastError().isValid())
        throw failure(q);
    // The last, shorter chunk is passed on; take's answer no longer changes anything.
    if (!rows.empty())
        take(std::move(rows));
    return read;
}

int renumberAlarms(Tdbhouse& db, const std::vector<AlarmNumbering>& rows,
                   const std::function<void()>& advance) {
    // The statement of qup, prepared once for the whole listing rather than
    // once per row: a listing may have thousands of rows.
    db.qup.close();
    return runInOneTransaction(db, kUpdateBjbPxid, static_cast<int>(rows.size()),
                               [&](int i, QSqlQuery& q) {
                                   if (advance)
                                       advance();
                                   // Row i gets number i + 1. For a row that already carries that
                                   // number, the callback binds nothing and returns false.
                                   const int number = i + 1;
                                   if (rows[size_t(i)].pxid == number)
                                       return false;
                                   q.bindValue(QStringLiteral(":pxid"), number);
                                   q.bindValue(QStringLiteral(":iid"), rows[size_t(i)].iid);
                                   return true;
                               });
}

int deleteAllAlarms(Tdbhouse& db) {
    DbQuery& q = db.qdel;
    q.setStatement(kDeleteAllBjb);
    return q.execSql();
}

int deleteAlarms(Tdbhouse& db, const std::vector<int>& iids) {
    // An empty list returns 0 without touching the database.
    if (iids.empty())
        return 0;
    db.qdel.close();
    return runInOneTransaction(db, kDeleteBjbByIid, static_cast<int>(iids.size()),
                               [&iids](int i, QSqlQuery& q) {
                                   q.bindValue(QStringLiteral(":iid"), iids[size_t(i)]);
                                   return true;
                               });
}

std::vector<AlarmFile> oldAlarms(Tdbhouse& db, const QDate& day) {
    DbQuery& q = db.qyp;
    // Each call returns at most kOldAlarmsPerCall rows, the limit the statement carries.
    q.setStatement(kSelectOldBjb);
    q.setDate(QStringLiteral("rq0"), day);
    q.open();
    return takeFiles(q);
}

std::vector<AlarmFile> oldMailedAlarms(Tdbhouse& db, const QDate& day) {
    DbQuery& q = db.qyp;
    q.setStatement(kSelectOldMailedBjb);
    q.setDate(QStringLiteral("rq0"), day);
    q.setText(QStringLiteral("sendbz"), kAlarmMailed);
    q.open();
    return takeFiles(q);
}

int deleteAlarm(Tdbhouse& db, int iid) {
    DbQuery& q = db.qdel;
    q.setStatement(kDeleteBjbByIid);
    q.setInt(QStringLiteral("iid"), iid);
    return q.execSql();
}

std::vector<AlarmRow> allAlarms(Tdbhouse& db) {
    // A local query leaves qlistbj and the other shared objects untouched, and readAlarms reads it
    // to the end.
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectAllBjb);
    q.open();
    return readAlarms(q);
}

} // namespace store
