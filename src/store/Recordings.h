#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Tdbhouse;

// Typed calls of the statements on table avib, one row per recorded video
// file. Each call runs one statement of Statements.h in the program's usual
// order (close, clear, add the text, set the parameters by name, run) on the
// query object its comment names, and hands the rows back typed; a selection
// reads all its rows and closes its query object again.
//
// Every failure throws DbError: no open connection, a statement the database
// rejects, a stored iid or wjid that is not an integer. User-interface thread
// only, like the data module.
namespace store {

// The values of wjid.
inline constexpr int kRecordingBeingWritten = 0;
inline constexpr int kRecordingFinished = 1;

// One row of avib. sj ("yyyy-MM-dd HH:mm:ss") and drq ("yyyy-MM-dd") are the
// stored texts: a listing has thousands of rows, and parsing each date-time
// would cost more than the query; DbQuery::kDateTimeFormat and kDateFormat
// read them. sxt is the camera's name (empty for a recording of a version
// that recorded one camera). NULL reads as an empty text and 0.
struct RecordingRow {
    int iid = 0;
    QString sj;
    QString drq;
    QString wjmc;
    QString strpath;
    int wjid = 0;
    QString sxt;
    friend bool operator==(const RecordingRow&, const RecordingRow&) = default;
};

// A row of avib by its file only.
struct RecordingFile {
    int iid = 0;
    QString strpath;
    friend bool operator==(const RecordingFile&, const RecordingFile&) = default;
};

// --- the recorder, the archive page and the housekeeping ------------------------

// kInsertAvib on qavi: the row of a recording of the camera `camera` that
// starts at `start`, being written (wjid 0), named `name` at `path`; drq is
// the day of `start`.
void insertRecording(Tdbhouse& db, const QDateTime& start, const QString& name, const QString& path,
                     const QString& camera = {});

// kUpdateAvibWjid on qup: every recording being written is finished (wjid 0
// becomes 1), not only the latest. Returns the number of rows changed.
int finishOpenRecordings(Tdbhouse& db);
// kUpdateAvibWjidOfCamera on qup: the same for the rows of one camera only.
int finishOpenRecordingsOf(Tdbhouse& db, const QString& camera);

// kSelectAvibByDate on qcx: the finished recordings of the days `from` to
// `to`, both included, in iid order; with a camera (kSelectAvibByDateAndCamera)
// only that camera's.
std::vector<RecordingRow> finishedRecordingsBetween(Tdbhouse& db, const QDate& from,
                                                    const QDate& to,
                                                    const std::optional<QString>& camera = {});

// kSelectAvibCameras on a query object of its own: the cameras the
// recordings name, in order.
QStringList recordingCameras(Tdbhouse& db);

// kDeleteAvibByWjid on qup: deletes every finished row. Returns the number
// of rows deleted.
int deleteFinishedRecordings(Tdbhouse& db);

// kSelectTop5Avib on qyp: the 5 oldest finished recordings, in iid order.
std::vector<RecordingRow> fiveOldestFinishedRecordings(Tdbhouse& db);

// kSelectTop2Avib on qcx9: the 2 oldest finished recordings, in iid order.
std::vector<RecordingRow> twoOldestFinishedRecordings(Tdbhouse& db);

// kDeleteAvibByIid on qdel: deletes the row `iid`. Returns the number of rows
// deleted (0 or 1).
int deleteRecording(Tdbhouse& db, int iid);

// kDeleteAvibByIid, the statement of qdel (closed first), prepared once for
// all rows: deletes these rows in one transaction, all or none. Returns the
// number of rows deleted.
int deleteRecordings(Tdbhouse& db, const std::vector<int>& iids);

// kDeleteAvibByPath on qdel: deletes the rows of the recording at `path` (a
// recording whose file could not be made or got no frame). Returns the
// number of rows deleted.
int deleteRecordingsAt(Tdbhouse& db, const QString& path);

// kSelectOldestAvibDay on qyp: drq of the oldest recording, finished or
// being written; nullopt when there is none, an invalid date when its drq is
// NULL or empty. A drq that is not a date is a DbError.
std::optional<QDate> oldestRecordingDay(Tdbhouse& db);

// kSelectAvibPathsByWjid, with wjid 0, on a query object of its own: the
// files of the recordings being written, in no particular order.
QStringList pathsOfRecordingsBeingWritten(Tdbhouse& db);

// --- the start-up repair ----------------------------------------------------------
// Each runs on a query object of its own, made on the program's connection for
// the one statement, so the repair leaves the named query objects as they were.

// kSelectOpenAvib, with wjid 0: the rows left being written, in iid order.
std::vector<RecordingFile> recordingsLeftOpen(Tdbhouse& db);

// kSelectAvibPaths: the strpath of every row, in no particular order.
QStringList recordedPaths(Tdbhouse& db);

// kFinishAvib, with wjid 1: finishes the row `iid`.
void finishRecording(Tdbhouse& db, int iid);

// kDeleteAvibByIid: deletes the row `iid` (a recording left open whose file
// is missing or empty).
void deleteRecordingLeftOpen(Tdbhouse& db, int iid);

// kInsertAvib, with wjid 1: the row of a finished recording file that had
// none, of the camera `camera`, started at `start`, named `name` at `path`;
// drq is the day of `start`.
void enterFoundRecording(Tdbhouse& db, const QDateTime& start, const QString& name,
                         const QString& path, const QString& camera = {});

// --- reading back -----------------------------------------------------------------

// kSelectAllAvib on a query object of its own: every row, in iid order.
std::vector<RecordingRow> allRecordings(Tdbhouse& db);

} // namespace store
