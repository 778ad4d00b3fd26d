#pragma once

// Every statement the program issues, in one place. The texts are kept
// exactly as the program has always issued them, in the Jet dialect,
// including their trailing and doubled blanks; DbQuery rewrites "top N" for
// SQLite when a statement runs (see JetSql.h). A name after a colon is a
// named parameter, set by name on the query object before it runs.
//
// Dates are bound as "yyyy-MM-dd" text, date-times as "yyyy-MM-dd HH:mm:ss"
// text, wjid as a small integer, iid and pxid as 32-bit integers.
//
// The typed calls of Recordings.h and Alarms.h are the only users in the
// program; the last section holds the statements our own additions brought
// (the start-up repair, the snapshot housekeeping, the guard of the recording
// being written, reading a table back whole), in the same dialect.

// --- avib: one row per recorded video file ---------------------------------

// :sj date-time, :drq date, :wjmc text, :strpath text, :wjid small integer,
// :sxt the camera's name
inline constexpr char kInsertAvib[] = "insert into avib(sj,drq,wjmc,strpath,wjid,sxt) "
                                      "values(:sj,:drq,:wjmc,:strpath,:wjid,:sxt)";

// Closes open recordings: always :wjid1 = 1, :wjid2 = 0.
inline constexpr char kUpdateAvibWjid[] = "update avib set wjid= :wjid1 where wjid= :wjid2";

// Date listing of recordings: :wjid, :rq0 and :rq1 dates, both ends included.
inline constexpr char kSelectAvibByDate[] =
    "select * from avib where wjid= :wjid  and drq>= :rq0 and drq<= :rq1 order by iid ";

inline constexpr char kDeleteAvibByWjid[] = "delete from avib where wjid= :wjid ";

// The 5 oldest recordings with the given state.
inline constexpr char kSelectTop5Avib[] =
    "select top 5 * from avib where wjid= :wjid order by iid ";

inline constexpr char kDeleteAvibByIid[] = "delete from avib where iid= :iid ";

// The 2 oldest recordings with the given state.
inline constexpr char kSelectTop2Avib[] =
    "select top 2 * from avib where wjid= :wjid  order by iid ";

// --- bjb: one row per alarm snapshot -----------------------------------------

// :strpath text, :bjsj date-time, :drq date, :sendbz one character, :sxt the
// camera's name
inline constexpr char kInsertBjb[] = "insert into bjb(strpath,bjsj,drq,sendbz,sxt) "
                                     "values(:strpath,:bjsj,:drq,:sendbz,:sxt)";

// Number of snapshots with sendbz = :t0, read through the alias expr1001.
inline constexpr char kCountBjbBySendbz[] =
    "select count(*) as expr1001 from bjb where sendbz= :t0 ";

inline constexpr char kSelectTop20Bjb[] =
    "select top 20 * from bjb where sendbz= :sendbz  order by iid ";

inline constexpr char kUpdateBjbSendbz[] = "update bjb set sendbz= :t0 where iid= :iid ";

// Date listing of snapshots: :rq0 and :rq1 dates, both ends included.
inline constexpr char kSelectBjbByDate[] =
    "select * from bjb where drq>= :rq0 and drq<= :rq1 order by iid ";

inline constexpr char kUpdateBjbPxid[] = "update bjb set pxid= :pxid where iid= :iid ";

inline constexpr char kDeleteAllBjb[] = "delete from bjb   ";

inline constexpr char kSelectAllBjb[] = "select * from bjb   order by iid ";

// --- statements of our own additions ------------------------------------------

// The files of the recordings with the given state (:wjid small integer).
inline constexpr char kSelectAvibPathsByWjid[] = "select strpath from avib where wjid= :wjid ";

// The rows of a recording whose file never came into being (:strpath text).
inline constexpr char kDeleteAvibByPath[] = "delete from avib where strpath= :strpath ";

// Start-up repair: the rows with the given state, in iid order.
inline constexpr char kSelectOpenAvib[] =
    "select iid, strpath from avib where wjid= :wjid order by iid";

// Start-up repair: the file of every row.
inline constexpr char kSelectAvibPaths[] = "select strpath from avib";

// Start-up repair: sets the state (:wjid) of one row (:iid).
inline constexpr char kFinishAvib[] = "update avib set wjid= :wjid where iid= :iid";

// Housekeeping: the day of the oldest recording, finished or being written.
inline constexpr char kSelectOldestAvibDay[] = "select top 1 drq from avib order by iid ";

// Housekeeping: up to 2000 snapshots of the days before :rq0; all of them, or
// only those with sendbz = :sendbz.
inline constexpr char kSelectOldBjb[] = "select top 2000 iid,strpath from bjb where drq< :rq0 ";
inline constexpr char kSelectOldMailedBjb[] =
    "select top 2000 iid,strpath from bjb where drq< :rq0 and sendbz= :sendbz ";

// Housekeeping: deletes one snapshot row.
inline constexpr char kDeleteBjbByIid[] = "delete from bjb where iid= :iid ";

// Several cameras: a stop closes the open rows of its own camera (:sxt) only;
// the date listings limited to one camera; the cameras the tables name.
inline constexpr char kUpdateAvibWjidOfCamera[] =
    "update avib set wjid= :wjid1 where wjid= :wjid2 and sxt= :sxt";
inline constexpr char kSelectAvibByDateAndCamera[] =
    "select * from avib where wjid= :wjid  and drq>= :rq0 and drq<= :rq1 and sxt= :sxt "
    "order by iid ";
inline constexpr char kSelectBjbByDateAndCamera[] =
    "select * from bjb where drq>= :rq0 and drq<= :rq1 and sxt= :sxt order by iid ";
inline constexpr char kSelectAvibCameras[] =
    "select distinct sxt from avib where sxt is not null and sxt <> '' order by sxt";
inline constexpr char kSelectBjbCameras[] =
    "select distinct sxt from bjb where sxt is not null and sxt <> '' order by sxt";

// Every recording, in iid order (reading the table back whole).
inline constexpr char kSelectAllAvib[] = "select * from avib order by iid";
