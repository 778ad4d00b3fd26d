/*
 * Typed calls on the recordings table avib. Each function puts one statement of Statements.h on a
 * named query object of Tdbhouse, or on a DbQuery of its own over the same connection. It then
 * sets the parameters and either runs the statement or reads all its rows into RecordingRow,
 * RecordingFile or path lists. wjid carries kRecordingBeingWritten or kRecordingFinished:
 * insertRecording starts a row as being written, enterFoundRecording enters one already finished,
 * and the finish, select and delete calls filter on these values. deleteRecordings goes through
 * runInOneTransaction.
 */
#include "store/Recordings.h"

#include "store/Batch.h"
#include "store/DbQuery.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QSqlQuery>

namespace store {

namespace {

RecordingRow recordingAt(const DbQuery& q) {
    // Columns are read by name, so the order of the statement's select list does not matter; an
    // iid or wjid that is not an integer throws DbError.
    return RecordingRow{q.integer(QStringLiteral("iid")),  q.text(QStringLiteral("sj")),
                        q.text(QStringLiteral("drq")),     q.text(QStringLiteral("wjmc")),
                        q.text(QStringLiteral("strpath")), q.integer(QStringLiteral("wjid")),
                        q.text(QStringLiteral("sxt"))};
}

// The rows of an open query, which is closed after them.
std::vector<RecordingRow> takeRecordings(DbQuery& q) {
    std::vector<RecordingRow> rows;
    // The count is known up front, because open() has already read every row.
    rows.reserve(static_cast<size_t>(q.recordCount()));
    for (; !q.eof(); q.next())
        rows.push_back(recordingAt(q));
    // Closing drops the in-memory copy of the rows before the shared query object is used by
    // another call.
    q.close();
    return rows;
}

QStringList takePaths(DbQuery& q) {
    QStringList paths;
    paths.reserve(q.recordCount());
    for (; !q.eof(); q.next())
        paths.append(q.text(QStringLiteral("strpath")));
    q.close();
    return paths;
}

std::vector<RecordingRow> oldestFinished(DbQuery& q, const char* statement) {
    q.setStatement(statement);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingFinished);
    q.open();
    return takeRecordings(q);
}

void insert(DbQuery& q, const QDateTime& start, const QString& name, const QString& path, int wjid,
            const QString& camera) {
    // Appends to whatever text q already holds, so callers must start with empty text:
    // insertRecording clears qavi, and enterFoundRecording passes a fresh query.
    q.addSql(kInsertAvib);
    q.setDateTime(QStringLiteral("sj"), start);
    // drq is the calendar day of the start, so the day filters match the day a recording began.
    q.setDate(QStringLiteral("drq"), start.date());
    q.setText(QStringLiteral("wjmc"), name);
    q.setText(QStringLiteral("strpath"), path);
    q.setSmallInt(QStringLiteral("wjid"), wjid);
    q.setText(QStringLiteral("sxt"), camera);
    q.execSql();
}

} // namespace

void insertRecording(Tdbhouse& db, const QDateTime& start, const QString& name, const QString& path,
                     const QString& camera) {
    DbQuery& q = db.qavi;
    // Written out by hand rather than through setStatement, because insert() adds the text itself.
    q.close();
    q.clearSql();
    insert(q, start, name, path, kRecordingBeingWritten, camera);
}

int finishOpenRecordings(Tdbhouse& db) {
    DbQuery& q = db.qup;
    q.setStatement(kUpdateAvibWjid);
    q.setSmallInt(QStringLiteral("wjid1"), kRecordingFinished);
    q.setSmallInt(QStringLiteral("wjid2"), kRecordingBeingWritten);
    return q.execSql();
}

int finishOpenRecordingsOf(Tdbhouse& db, const QString& camera) {
    DbQuery& q = db.qup;
    q.setStatement(kUpdateAvibWjidOfCamera);
    q.setSmallInt(QStringLiteral("wjid1"), kRecordingFinished);
    q.setSmallInt(QStringLiteral("wjid2"), kRecordingBeingWritten);
    q.setText(QStringLiteral("sxt"), camera);
    return q.execSql();
}

std::vector<RecordingRow> finishedRecordingsBetween(Tdbhouse& db, const QDate& from,
                                                    const QDate& to,
                                                    const std::optional<QString>& camera) {
    DbQuery& q = db.qcx;
    // Only the camera statement has the :sxt parameter, so it is set only in that case, since
    // setParam throws for a name the text lacks.
    q.setStatement(camera ? kSelectAvibByDateAndCamera : kSelectAvibByDate);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingFinished);
    q.setDate(QStringLiteral("rq0"), from);
    q.setDate(QStringLiteral("rq1"), to);
    if (camera)
        q.setText(QStringLiteral("sxt"), *camera);
    q.open();
    return takeRecordings(q);
}

QStringList recordingCameras(Tdbhouse& db) {
    // A query object of its own, so no shared query is disturbed; it goes away on return and needs
    // no close.
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectAvibCameras);
    q.open();
    QStringList cameras;
    for (; !q.eof(); q.next())
        cameras.append(q.text(QStringLiteral("sxt")));
    return cameras;
}

int deleteFinishedRecordings(Tdbhouse& db) {
    DbQuery& q = db.qup;
    q.setStatement(kDeleteAvibByWjid);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingFinished);
    return q.execSql();
}

std::vector<RecordingRow> fiveOldestFinishedRecordings(Tdbhouse& db) {
    return oldestFinished(db.qyp, kSelectTop5Avib);
}

std::vector<RecordingRow> twoOldestFinishedRecordings(Tdbhouse& db) {
    return oldestFinished(db.qcx9, kSelectTop2Avib);
}

int deleteRecording(Tdbhouse& db, int iid) {
    DbQuery& q = db.qdel;
    q.setStatement(kDeleteAvibByIid);
    q.setInt(QStringLiteral("iid"), iid);
    return q.execSql();
}

int deleteRecordings(Tdbhouse& db, const std::vector<int>& iids) {
    // An empty list returns before any transaction begins.
    if (iids.empty())
        return 0;
    // qdel's earlier rows are dropped; the batch itself runs on a QSqlQuery of its own.
    db.qdel.close();
    return runInOneTransaction(db, kDeleteAvibByIid, static_cast<int>(iids.size()),
                               [&iids](int i, QSqlQuery& q) {
                                   // Bound by position in iids and never skipped, so the result is
                                   // the total number of rows deleted.
                                   q.bindValue(QStringLiteral(":iid"), iids[size_t(i)]);
                                   return true;
                               });
}

int deleteRecordingsAt(Tdbhouse& db, const QString& path) {
    DbQuery& q = db.qdel;
    q.setStatement(kDeleteAvibByPath);
    q.setText(QStringLiteral("strpath"), path);
    return q.execSql();
}

std::optional<QDate> oldestRecordingDay(Tdbhouse& db) {
    DbQuery& q = db.qyp;
    q.setStatement(kSelectOldestAvibDay);
    q.open();
    std::optional<QDate> day;
    // No rows gives an empty optional; a row whose drq is NULL or empty gives a present but
    // invalid QDate.
    if (!q.eof())
        day = q.date(QStringLiteral("drq"));
    q.close();
    return day;
}

QStringList pathsOfRecordingsBeingWritten(Tdbhouse& db) {
    DbQuery q(db.adoacccon.connectionName());
    q.clearSql();
    q.addSql(kSelectAvibPathsByWjid);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingBeingWritten);
    q.open();
    return takePaths(q);
}

std::vector<RecordingFile> recordingsLeftOpen(Tdbhouse& db) {
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectOpenAvib);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingBeingWritten);
    q.open();
    std::vector<RecordingFile> rows;
    // This query is not closed explicitly; its rows go with it when it leaves scope.
    for (; !q.eof(); q.next())
        rows.push_back({q.integer(QStringLiteral("iid")), q.text(QStringLiteral("strpath"))});
    return rows;
}

QStringList recordedPaths(Tdbhouse& db) {
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectAvibPaths);
    q.open();
    return takePaths(q);
}

void finishRecording(Tdbhouse& db, int iid) {
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kFinishAvib);
    q.setSmallInt(QStringLiteral("wjid"), kRecordingFinished);
    q.setInt(QStringLiteral("iid"), iid);
    q.execSql();
}

void deleteRecordingLeftOpen(Tdbhouse& db, int iid) {
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kDeleteAvibByIid);
    q.setInt(QStringLiteral("iid"), iid);
    q.execSql();
}

void enterFoundRecording(Tdbhouse& db, const QDateTime& start, const QString& name,
                         const QString& path, const QString& camera) {
    DbQuery q(db.adoacccon.connectionName());
    // The same insert as insertRecording, but the row is already finished, and it runs on a fresh
    // query whose text starts empty.
    insert(q, start, name, path, kRecordingFinished, camera);
}

std::vector<RecordingRow> allRecordings(Tdbhouse& db) {
    DbQuery q(db.adoacccon.connectionName());
    q.addSql(kSelectAllAvib);
    q.open();
    return takeRecordings(q);
}

} // namespace store
