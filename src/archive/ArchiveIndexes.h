#pragma once

class QSqlDatabase;

// The indexes the recording listings and the housekeeping rely on, made in
// a database file that lacks them (a file made by an older build). Nothing
// else of the file changes; an index that is there is left as it is.
//
//   avib (wjid)       the oldest finished recordings in iid order, read
//                     from the index without sorting the table
//   avib (wjid, drq)  the date listing of finished recordings
//   bjb (drq)         snapshots by day
//   bjb (sendbz)      unsent snapshots
//
// Returns false when the connection is not open or a statement failed (a
// read-only or busy file); the caller may try again later.
bool ensureArchiveIndexes(QSqlDatabase& db);
