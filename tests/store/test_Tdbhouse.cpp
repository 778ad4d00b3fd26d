// Tests of the data module against a copy of the database file the build
// makes: the statements, the Jet "top" rewrite, the query objects and the
// opening of the connection.

#include "store/Alarms.h"
#include "store/DbQuery.h"
#include "store/JetSql.h"
#include "store/Recordings.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// The build-made database file, whose path the build passes in as a compile definition.
const QString kBuiltDb = QStringLiteral(KELVOR_TEST_DB_FILE);

// Lays out <programFolder>dat/dzxcb.mdb as a copy of the build-made file.
bool installDatabase(const QString& programFolder) {
    // programFolder must end with a separator, because "dat" is appended directly. QFile::copy
    // fails when the target exists, so each call needs a folder without a database yet.
    return QDir().mkpath(programFolder + QStringLiteral("dat")) &&
           QFile::copy(kBuiltDb, Tdbhouse::databasePath(programFolder));
}

// Hidden entries count too, so a journal file left beside the database would show.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A recording being written (wjid 0) as the recorder enters it, or a
// finished one (wjid 1) as the start-up repair does.
void insertAvib(Tdbhouse& db, const QDateTime& sj, int wjid,
                const QString& strpath = QStringLiteral("/rec/x.avi")) {
    // The name is the start as yyMMddHHmmss, for example 2024-01-01 12:00:00 gives
    // 240101120000.avi. Rows share the default strpath unless one is given.
    const QString name = sj.toString(QStringLiteral("yyMMddHHmmss")) + ".avi";
    if (wjid == store::kRecordingFinished)
        store::enterFoundRecording(db, sj, name, strpath);
    else
        store::insertRecording(db, sj, name, strpath);
}

// A snapshot as the alarm check enters it, marked mailed when `sendbz` is "Y".
void insertBjb(Tdbhouse& db, const QDateTime& bjsj, const QString& sendbz = QStringLiteral("N")) {
    // Marking takes the last row allAlarms gives. That is the one just inserted only while new
    // rows get the highest iid and that listing ends with it.
    store::insertAlarm(db, QStringLiteral("/alarm/a.jpg"), bjsj);
    if (sendbz == store::kAlarmMailed)
        store::markAlarmsMailed(db, {store::allAlarms(db).back().iid});
}

// The iid of every row, walking from the first to the last.
std::vector<int> iidsOf(DbQuery& q) {
    // Starts at the current row, so the query must be freshly opened, and it leaves the query at
    // eof.
    std::vector<int> iids;
    for (; !q.eof(); q.next())
        iids.push_back(q.integer(QStringLiteral("iid")));
    return iids;
}

// The iid of every row, in the order given.
template <typename Row> std::vector<int> iidsOf(const std::vector<Row>& rows) {
    std::vector<int> iids;
    for (const Row& row : rows)
        iids.push_back(row.iid);
    return iids;
}

// Noon by default, away from both ends of the day.
QDateTime at(int y, int m, int d, int h = 12, int min = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

class StoreTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder with a fresh copy of the built file. A failed open
    // prints lastError.
    void SetUp() override {
        ASSERT_TRUE(installDatabase(m_dir.folder()));
        ASSERT_TRUE(m_db.open(m_dir.folder())) << m_db.lastError().toStdString();
    }

    // Runs one of the listings through the given query object.
    std::vector<int> list(DbQuery& q, const char* statement,
                          const std::function<void(DbQuery&)>& bind) {
        // Closes before the statement is replaced, and binds only after addSql, since setting a
        // parameter the current statement lacks throws.
        q.close();
        q.clearSql();
        q.addSql(statement);
        bind(q);
        q.open();
        return iidsOf(q);
    }

    TempDir m_dir;
    Tdbhouse m_db;
};

// --- every statement against the schema ----------------------------------------

struct StatementCase {
    const char* statement;
    // Sets the parameters the statement names. One left unset makes the open fail.
    std::function<void(DbQuery&)> bind;
    QStringList columns; // empty: a statement that changes rows
};

// Runs each listed statement on qup with its parameters bound. Changes are only executed, while
// selections must give a row from which every listed column reads.
TEST_F(StoreTest, EveryStatementRunsAgainstTheSchema) {
    const QDateTime now = at(2024, 5, 6, 7, 8, 9);
    // Columns read by name, including sxt.
    const QStringList avibColumns = {"iid", "sj", "drq", "wjmc", "strpath", "wjid", "sxt"};
    const QStringList bjbColumns = {"iid", "strpath", "bjsj", "drq", "sendbz", "pxid", "sxt"};
    // Both ends are on today, so rows inserted at now fall inside.
    auto dateRange = [now](DbQuery& q) {
        q.setDate("rq0", now.date());
        q.setDate("rq1", now.date());
    };
    // In this order every selection finds at least one row.
    const std::vector<StatementCase> cases = {
        {kInsertAvib,
         [now](DbQuery& q) {
             // The avib row inserted here is open, with wjid 0.
             q.setDateTime("sj", now);
             q.setDate("drq", now.date());
             q.setText("wjmc", "240506070809.avi");
             q.setText("strpath", "/rec/240506070809.avi");
             q.setSmallInt("wjid", 0);
             q.setText("sxt", "gate");
         },
         {}},
        {kUpdateAvibWjidOfCamera,
         [](DbQuery& q) {
             q.setSmallInt("wjid1", 0);
             q.setSmallInt("wjid2", 0);
             q.setText("sxt", "gate");
         },
         {}},
        {kUpdateAvibWjid,
         [](DbQuery& q) {
             // Sets rows with wjid 0 to 1, so the row inserted above counts as finished for every
             // later selection on wjid 1. The deletes by wjid 7 and iid 999 below match nothing,
             // so it survives them.
             q.setSmallInt("wjid1", 1);
             q.setSmallInt("wjid2", 0);
         },
         {}},
        {kSelectAvibByDate,
         [&](DbQuery& q) {
             q.setSmallInt("wjid", 1);
             dateRange(q);
         },
         avibColumns},
        {kSelectAvibByDateAndCamera,
         [&](DbQuery& q) {
             q.setSmallInt("wjid", 1);
             dateRange(q);
             q.setText("sxt", "gate");
         },
         avibColumns},
        {kSelectAvibCameras, [](DbQuery&) {}, {"sxt"}},
        {kDeleteAvibByWjid, [](DbQuery& q) { q.setSmallInt("wjid", 7); }, {}},
        {kSelectTop5Avib, [](DbQuery& q) { q.setSmallInt("wjid", 1); }, avibColumns},
        {kDeleteAvibByIid, [](DbQuery& q) { q.setInt("iid", 999); }, {}},
        {kSelectTop2Avib, [](DbQuery& q) { q.setSmallInt("wjid", 1); }, avibColumns},
        {kSelectAvibPathsByWjid, [](DbQuery& q) { q.setSmallInt("wjid", 1); }, {"strpath"}},
        {kSelectOpenAvib, [](DbQuery& q) { q.setSmallInt("wjid", 1); }, {"iid", "strpath"}},
        {kSelectAvibPaths, [](DbQuery&) {}, {"strpath"}},
        {kFinishAvib,
         [](DbQuery& q) {
             q.setSmallInt("wjid", 1);
             q.setInt("iid", 1);
         },
         {}},
        {kSelectOldestAvibDay, [](DbQuery&) {}, {"drq"}},
        {kSelectAllAvib, [](DbQuery&) {}, avibColumns},
        {kInsertBjb,
         [now](DbQuery& q) {
             q.setText("strpath", "/alarm/240506070809.jpg");
             q.setDateTime("bjsj", now);
             q.setDate("drq", now.date());
             q.setText("sendbz", "N");
             q.setText("sxt", "gate");
         },
         {}},
        {kCountBjbBySendbz, [](DbQuery& q) { q.setText("t0", "N"); }, {"expr1001"}},
        {kSelectTop20Bjb, [](DbQuery& q) { q.setText("sendbz", "N"); }, bjbColumns},
        {kUpdateBjbSendbz,
         [](DbQuery& q) {
             // The Y set here on iid 1 is what kSelectOldMailedBjb later asks for, and
             // kDeleteAllBjb comes last because it empties bjb.
             q.setText("t0", "Y");
             q.setInt("iid", 1);
         },
         {}},
        {kSelectBjbByDate, dateRange, bjbColumns},
        {kSelectBjbByDateAndCamera,
         [&](DbQuery& q) {
             dateRange(q);
             q.setText("sxt", "gate");
         },
         bjbColumns},
        {kSelectBjbCameras, [](DbQuery&) {}, {"sxt"}},
        {kUpdateBjbPxid,
         [](DbQuery& q) {
             q.setInt("pxid", 1);
             q.setInt("iid", 1);
         },
         {}},
        {kSelectAllBjb, [](DbQuery&) {}, bjbColumns},
        {kSelectOldBjb,
         [now](DbQuery& q) { q.setDate("rq0", now.date().addDays(1)); },
         {"iid", "strpath"}},
        {kSelectOldMailedBjb,
         [now](DbQuery& q) {
             // Tomorrow as the bound, so today's row counts as older.
             q.setDate("rq0", now.date().addDays(1));
             q.setText("sendbz", "Y");
         },
         {"iid", "strpath"}},
        {kDeleteBjbByIid, [](DbQuery& q) { q.setInt("iid", 999); }, {}},
        {kDeleteAllBjb, [](DbQuery&) {}, {}},
    };

    // All statements share qup, closed and cleared first each time.
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.statement);
        DbQuery& q = m_db.qup;
        q.close();
        q.clearSql();
        q.addSql(c.statement);
        c.bind(q);
        try {
            if (c.columns.isEmpty()) {
                q.execSql();
                // A change is only executed; the column check is for selections.
                continue;
            }
            q.open();
            // ASSERT ends the whole test at the first selection that gives no row.
            ASSERT_FALSE(q.eof());
            // field() throws for a column the result lacks, and EXPECT_NO_THROW then reports it by
            // name.
            for (const QString& column : c.columns)
                EXPECT_NO_THROW(q.field(column)) << column.toStdString();
        } catch (const DbError& e) {
            // A DbError fails only this statement; the loop goes on with the next.
            ADD_FAILURE() << e.what();
        }
    }
}

// --- row limits ------------------------------------------------------------------

struct TopCase {
    const char* statement;
    std::vector<store::RecordingRow> (*oldest)(Tdbhouse&); // the call that runs it
    int limit;
    int finished; // finished rows in the table, besides the open ones
};

// Shows the statement and row count in the name of a parameterised case.
void PrintTo(const TopCase& c, std::ostream* os) {
    *os << '"' << c.statement << "\" with " << c.finished << " finished rows";
}

class TopTest : public StoreTest, public ::testing::WithParamInterface<TopCase> {};

TEST_P(TopTest, GivesTheOldestFinishedRowsInIidOrder) {
    // Trace for 3 finished rows: iid 1 open, then 2 finished, 3 open, 4 finished, 5 open, 6
    // finished, 7 open, so finishedIids is 2, 4, 6. A limit of 5 then expects all three. A limit
    // of 2 with 7 finished rows expects 2 and 4.
    const TopCase c = GetParam();
    // Open rows first, between and last, so that neither the filter nor the
    // order can be skipped unnoticed.
    std::vector<int> finishedIids;
    insertAvib(m_db, at(2024, 1, 1), 0); // iid 1
    for (int i = 0; i < c.finished; ++i) {
        insertAvib(m_db, at(2024, 1, 2 + i), 1); // iid 2 + 2i
        insertAvib(m_db, at(2024, 1, 2 + i, 13), 0);
        finishedIids.push_back(2 + 2 * i);
    }
    // At most limit iids from the front: the smaller of the limit and the number of finished rows.
    const std::vector<int> expected(
        finishedIids.begin(),
        finishedIids.begin() + std::min<std::ptrdiff_t>(c.limit, std::ssize(finishedIids)));

    auto finishedOnly = [](DbQuery& q) {
        q.setSmallInt("wjid", 1);
    };
    // The typed call must give exactly those iids, each of them finished.
    const std::vector<store::RecordingRow> oldest = c.oldest(m_db);
    EXPECT_EQ(iidsOf(oldest), expected);
    EXPECT_EQ(std::ssize(oldest), std::ssize(expected));
    for (const store::RecordingRow& row : oldest)
        EXPECT_EQ(row.wjid, store::kRecordingFinished) << row.iid;

    // The same limit written plainly for SQLite and run on qcx9, as a cross-check that a plain
    // limit gives the same rows.
    const QString handWritten =
        QStringLiteral("select * from avib where wjid= :wjid order by iid limit %1").arg(c.limit);
    EXPECT_EQ(list(m_db.qcx9, qPrintable(handWritten), finishedOnly), expected);
}

// More finished rows than the limit, exactly as many, fewer, and none.
INSTANTIATE_TEST_SUITE_P(
    Statements, TopTest,
    ::testing::Values(TopCase{kSelectTop5Avib, store::fiveOldestFinishedRecordings, 5, 7},
                      TopCase{kSelectTop5Avib, store::fiveOldestFinishedRecordings, 5, 5},
                      TopCase{kSelectTop5Avib, store::fiveOldestFinishedRecordings, 5, 3},
                      TopCase{kSelectTop2Avib, store::twoOldestFinishedRecordings, 2, 7},
                      TopCase{kSelectTop2Avib, store::twoOldestFinishedRecordings, 2, 1},
                      TopCase{kSelectTop2Avib, store::twoOldestFinishedRecordings, 2, 0}));

// Of 30 snapshots a minute apart, those with i divisible by 4 are mailed. That is 8 of them,
// leaving 22 unsent, and the expected list keeps the 20 lowest unsent iids. iid counts from 1,
// which holds while bjb starts empty.
TEST_F(StoreTest, Top20GivesTheOldestUnsentSnapshots) {
    std::vector<int> unsent;
    int iid = 0;
    for (int i = 0; i < 30; ++i) {
        const bool sent = i % 4 == 0;
        insertBjb(m_db, at(2024, 2, 1, 0, i), sent ? "Y" : "N");
        ++iid;
        if (!sent)
            unsent.push_back(iid);
    }
    unsent.resize(20);
    EXPECT_EQ(iidsOf(store::oldestUnsentAlarms(m_db)), unsent);
}

TEST_F(StoreTest, CountIsReadThroughItsAlias) {
    // Three N and two Y. The X case shows that a count with no matching row still gives a row,
    // holding 0, read through expr1001.
    for (const char* sendbz : {"N", "Y", "N", "N", "Y"})
        insertBjb(m_db, at(2024, 2, 1), sendbz);

    const std::vector<std::pair<const char*, int>> cases = {{"N", 3}, {"Y", 2}, {"X", 0}};
    for (const auto& [t0, count] : cases) {
        DbQuery& q = m_db.qpdbj;
        q.close();
        q.clearSql();
        q.addSql(kCountBjbBySendbz);
        q.setText("t0", t0);
        q.open();
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.integer("expr1001"), count) << t0;
    }
    EXPECT_EQ(store::countUnsentAlarms(m_db), 3);
}

// --- date listings ---------------------------------------------------------------

struct RangeCase {
    QDate rq0;
    QDate rq1;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.rq0.toString(Qt::ISODate).toStdString() << ".."
        << c.rq1.toString(Qt::ISODate).toStdString();
}

class DateRangeTest : public StoreTest, public ::testing::WithParamInterface<RangeCase> {};

// Rows on the day before, on both ends, and on the day after; both listings
// give exactly the rows on the ends, late and early in the day alike. The
// ranges cross a month of one digit into one of two, and a year end, where a
// form without leading zeros would not compare as text.
TEST_P(DateRangeTest, IncludesBothEndsAndNothingElse) {
    // Trace for 2024-03-09..10: the rows at 03-08 23:59:59 and 03-11 00:00:00 stay out, while iid
    // 2 at 03-09 00:00:00 and iid 3 at 03-10 23:59:59 are in. Both tables get the same rows, so
    // their iids agree.
    const auto [rq0, rq1] = GetParam();
    const QTime late(23, 59, 59), early(0, 0, 0);
    std::vector<int> inRange;
    int iid = 0;
    for (const QDateTime& t : {QDateTime(rq0.addDays(-1), late), QDateTime(rq0, early),
                               QDateTime(rq1, late), QDateTime(rq1.addDays(1), early)}) {
        insertAvib(m_db, t, 1);
        insertBjb(m_db, t);
        ++iid;
        if (t.date() >= rq0 && t.date() <= rq1)
            inRange.push_back(iid);
    }
    // This is iid 5 in both tables. It is listed among the snapshots, then removed from the
    // expectation for recordings.
    insertAvib(m_db, QDateTime(rq0, late), 0); // still recording: never listed
    insertBjb(m_db, QDateTime(rq0, late));
    inRange.push_back(++iid);

    EXPECT_EQ(iidsOf(store::openAlarmListing(m_db, rq0, rq1)), inRange);
    inRange.pop_back();
    EXPECT_EQ(iidsOf(store::finishedRecordingsBetween(m_db, rq0, rq1)), inRange);
}

// A plain range, a single day, September into October, and a year end.
INSTANTIATE_TEST_SUITE_P(Ranges, DateRangeTest,
                         ::testing::Values(RangeCase{QDate(2024, 3, 9), QDate(2024, 3, 10)},
                                           RangeCase{QDate(2024, 3, 9), QDate(2024, 3, 9)},
                                           RangeCase{QDate(2023, 9, 30), QDate(2023, 10, 1)},
                                           RangeCase{QDate(2023, 12, 31), QDate(2024, 1, 1)}));

// --- statements that change rows -------------------------------------------------

TEST_F(StoreTest, UpdateOfWjidClosesEveryOpenRecording) {
    // Three of five rows are open. After finishing, none is being written and all five are
    // finished in iid order.
    for (int wjid : {0, 1, 0, 0, 1})
        insertAvib(m_db, at(2024, 4, 1), wjid);

    EXPECT_EQ(store::finishOpenRecordings(m_db), 3);

    EXPECT_TRUE(store::pathsOfRecordingsBeingWritten(m_db).isEmpty());
    EXPECT_EQ(iidsOf(store::fiveOldestFinishedRecordings(m_db)), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(StoreTest, DeletesRemoveOnlyTheirRows) {
    // Rows 1, 3 and 4 are finished and 2 is open. Deleting 3 leaves 1 and 4 finished, and deleting
    // the finished ones then counts 2 and leaves row 2, still being written.
    for (int wjid : {1, 0, 1, 1})
        insertAvib(m_db, at(2024, 4, 1), wjid);

    EXPECT_EQ(store::deleteRecording(m_db, 3), 1);
    EXPECT_EQ(iidsOf(store::fiveOldestFinishedRecordings(m_db)), (std::vector<int>{1, 4}));

    EXPECT_EQ(store::deleteFinishedRecordings(m_db), 2);
    EXPECT_TRUE(store::fiveOldestFinishedRecordings(m_db).empty());
    const std::vector<store::RecordingRow> left = store::allRecordings(m_db);
    EXPECT_EQ(iidsOf(left), (std::vector<int>{2}));
    for (const store::RecordingRow& row : left)
        EXPECT_EQ(row.wjid, store::kRecordingBeingWritten);
}

// A listing renumbers pxid from 1 in iid order while walking its own rows;
// rows outside the listed days keep the numbers of the earlier listing.
TEST_F(StoreTest, ListingRenumbersPxidInIidOrder) {
    const QDate d1(2024, 6, 1), d2(2024, 6, 2), d3(2024, 6, 3);
    for (const QDate& d : {d2, d1, d2, d3, d1, d2}) // iid 1..6
        insertBjb(m_db, QDateTime(d, QTime(8, 0)));

    // Writes back the numbers a listing gives; value_or(0) covers a row the listing leaves
    // unnumbered.
    auto renumber = [this](const QDate& rq0, const QDate& rq1) {
        std::vector<store::AlarmNumbering> numbering;
        for (const store::AlarmRow& row : store::openAlarmListing(m_db, rq0, rq1))
            numbering.push_back({row.iid, row.pxid.value_or(0)});
        store::renumberAlarms(m_db, numbering);
    };
    // Gives the pxid of every row in iid order, with -1 for null.
    auto pxids = [this] {
        std::vector<std::pair<int, int>> rows;
        for (const store::AlarmRow& row : store::openAllAlarms(m_db))
            rows.emplace_back(row.iid, row.pxid.value_or(-1));
        return rows;
    };

    for (const auto& [iid, pxid] : pxids())
        EXPECT_EQ(pxid, -1) << "never listed, iid " << iid;

    // Trace: the d1..d2 listing holds iids 1, 2, 3, 5, 6 and numbers them 1 to 5. The d2 listing
    // holds 1, 3, 6 and numbers them 1 to 3. Rows 2 and 5 keep 2 and 4, and iid 4 stays null.
    renumber(d1, d2); // iid 4 (on d3) stays unnumbered
    renumber(d2, d2);
    const std::vector<std::pair<int, int>> expected = {{1, 1},  {2, 2}, {3, 2},
                                                       {4, -1}, {5, 4}, {6, 3}};
    EXPECT_EQ(pxids(), expected);
}

// --- values through the typed setters and readers --------------------------------

TEST_F(StoreTest, DatesAndDateTimesRoundTripInTheirStoredForm) {
    // Pairs each moment with the sj and drq text that must end up in the table.
    struct Case {
        QDateTime sj;
        const char* storedSj;
        const char* storedDrq;
    };
    // A leap day at midnight, the last second of a year, and single-digit fields that need leading
    // zeros.
    const std::vector<Case> cases = {
        {at(2024, 2, 29, 0, 0, 0), "2024-02-29 00:00:00", "2024-02-29"},
        {at(2023, 12, 31, 23, 59, 59), "2023-12-31 23:59:59", "2023-12-31"},
        {at(2001, 1, 2, 3, 4, 5), "2001-01-02 03:04:05", "2001-01-02"},
    };
    // Blanks, non-Latin letters, '#' and '%' must come back unaltered.
    const QString path = QStringLiteral("/录像 文件/#1 100%/240229000000.avi");
    for (const Case& c : cases)
        insertAvib(m_db, c.sj, 1, path);
    // Milliseconds are not stored.
    insertAvib(m_db, QDateTime(QDate(2024, 7, 1), QTime(9, 30, 15, 999)), 1, path);

    // The loop expects kSelectAllAvib to give the rows in the order inserted.
    DbQuery& q = m_db.qcx;
    q.close();
    q.clearSql();
    q.addSql(kSelectAllAvib);
    q.open();
    for (const Case& c : cases) {
        ASSERT_FALSE(q.eof());
        // Both the raw text and the typed readers are checked.
        EXPECT_EQ(q.text("sj"), QString::fromLatin1(c.storedSj));
        EXPECT_EQ(q.text("drq"), QString::fromLatin1(c.storedDrq));
        EXPECT_EQ(q.dateTime("sj"), c.sj);
        EXPECT_EQ(q.date("drq"), c.sj.date());
        EXPECT_EQ(q.text("strpath"), path);
        EXPECT_EQ(q.integer("wjid"), 1);
        q.next();
    }
    ASSERT_FALSE(q.eof());
    // 15.999 seconds reads back as 15: the fraction is cut, not rounded.
    EXPECT_EQ(q.dateTime("sj"), at(2024, 7, 1, 9, 30, 15));
}

// Only strpath is given, so every other column is null. pxid reads as 0, though isNull tells it
// apart, dates are invalid and text is empty.
TEST_F(StoreTest, NullColumnsReadAsEmptyValues) {
    DbQuery& q = m_db.qcx;
    q.close();
    q.clearSql();
    q.addSql("insert into bjb(strpath) values(:strpath)");
    q.setText("strpath", "/a.jpg");
    q.execSql();
    q.clearSql();
    q.addSql(kSelectAllBjb);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_TRUE(q.isNull("pxid"));
    EXPECT_EQ(q.integer("pxid"), 0);
    EXPECT_FALSE(q.date("drq").isValid());
    EXPECT_FALSE(q.dateTime("bjsj").isValid());
    EXPECT_TRUE(q.text("sendbz").isEmpty());
}

// --- the Jet rewrite --------------------------------------------------------------

TEST(JetSql, RewritesTopIntoLimitAndLeavesOtherStatements) {
    // Pairs each Jet form with the SQLite form toSqlite must give. TOP n after select moves to the
    // end as limit n, in any letter case, and a trailing blank goes. "top" without a number, or
    // inside a quoted string, stays as it is.
    const std::vector<std::pair<QString, QString>> cases = {
        {kSelectTop5Avib, "select * from avib where wjid= :wjid order by iid limit 5"},
        {kSelectTop2Avib, "select * from avib where wjid= :wjid  order by iid limit 2"},
        {kSelectTop20Bjb, "select * from bjb where sendbz= :sendbz  order by iid limit 20"},
        {kSelectOldestAvibDay, "select drq from avib order by iid limit 1"},
        {kSelectOldBjb, "select iid,strpath from bjb where drq< :rq0 limit 2000"},
        {kSelectOldMailedBjb,
         "select iid,strpath from bjb where drq< :rq0 and sendbz= :sendbz limit 2000"},
        {"SELECT TOP 20 * FROM bjb ORDER BY iid", "SELECT * FROM bjb ORDER BY iid limit 20"},
        {"Select Top 100 iid from avib ", "Select iid from avib limit 100"},
        // Not a row limit.
        {"select top from t", "select top from t"},
        {"select * from avib where wjmc='top 5'", "select * from avib where wjmc='top 5'"},
    };
    for (const auto& [jet, sqlite] : cases)
        EXPECT_EQ(toSqlite(jet), sqlite) << jet.toStdString();

    // These statements hold no row limit and must come out unchanged.
    for (const char* unchanged :
         {kInsertAvib, kUpdateAvibWjid, kSelectAvibByDate, kDeleteAvibByWjid, kDeleteAvibByIid,
          kInsertBjb, kCountBjbBySendbz, kUpdateBjbSendbz, kSelectBjbByDate, kUpdateBjbPxid,
          kDeleteAllBjb, kSelectAllBjb, kSelectAvibPathsByWjid, kSelectOpenAvib, kSelectAvibPaths,
          kFinishAvib, kDeleteBjbByIid, kSelectAllAvib})
        EXPECT_EQ(toSqlite(unchanged), QString::fromUtf8(unchanged));
}

// --- opening the connection ------------------------------------------------------

TEST(TdbhouseOpen, MissingFileFailsAndCreatesNothing) {
    // Opening fails both without the dat folder and without the file in it, and neither of them is
    // made.
    TempDir dir;
    Tdbhouse db;
    EXPECT_FALSE(db.open(dir.folder()));
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty()) << "no dat folder";

    ASSERT_TRUE(QDir(dir.path()).mkdir("dat"));
    EXPECT_FALSE(db.open(dir.folder()));
    EXPECT_TRUE(entriesOf(dir.file("dat")).isEmpty()) << "no database file";
}

// 4096 bytes of 'x' carry no SQLite header, so the open must fail rather than yield a connection.
TEST(TdbhouseOpen, FileThatIsNoDatabaseFails) {
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("dat")));
    QFile file(Tdbhouse::databasePath(dir.folder()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    Tdbhouse db;
    EXPECT_FALSE(db.open(dir.folder()));
    EXPECT_FALSE(db.isOpen());
}

// Makes a database file at `path` with the given statements, through a
// connection of its own that is gone when this returns.
void makeDatabase(const QString& path, const QStringList& statements) {
    // The inner scope destroys the query and the handle before removeDatabase. A failed ASSERT
    // here returns only from this function, not from the test.
    const QString name = QStringLiteral("maker");
    {
        QSqlDatabase maker = QSqlDatabase::addDatabase("QSQLITE", name);
        maker.setDatabaseName(path);
        ASSERT_TRUE(maker.open());
        QSqlQuery q(maker);
        for (const QString& statement : statements)
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        q.finish();
        maker.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // A marker replaces unreadable content, so the comparisons still run.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A file that is empty, or a database without the program's tables, is
// refused like a missing one and stays byte for byte as it was, with nothing
// made beside it.
TEST(TdbhouseOpen, FileWithoutTheProgramsTablesFailsAndStaysUnchanged) {
    // Minimal program tables: avib has no sxt column, and the end of the test shows they are
    // accepted that way.
    const QString avib =
        "CREATE TABLE avib (iid INTEGER PRIMARY KEY, sj TEXT, drq TEXT, wjmc TEXT, strpath TEXT, "
        "wjid SMALLINT)";
    const QString bjb = "CREATE TABLE bjb (iid INTEGER PRIMARY KEY, strpath TEXT, bjsj TEXT, "
                        "drq TEXT, sendbz TEXT, pxid INTEGER)";
    struct Case {
        const char* what;
        QStringList statements; // empty: a zero-byte file
    };
    // Zero bytes, a foreign schema, the same in WAL mode, either table missing or named
    // differently, and avib without wjid.
    const std::vector<Case> cases = {
        {"zero-byte file", {}},
        {"a database of another program", {"CREATE TABLE other (a INTEGER)"}},
        {"the same in the WAL journal", {"PRAGMA journal_mode=WAL", "CREATE TABLE other (a)"}},
        {"no table bjb", {avib}},
        {"no table avib", {bjb, "CREATE TABLE avibx (iid INTEGER)"}},
        {"a column missing",
         {bjb, "CREATE TABLE avib (iid INTEGER PRIMARY KEY, sj TEXT, drq TEXT, wjmc TEXT, "
               "strpath TEXT)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.file("dat")));
        const QString path = Tdbhouse::databasePath(dir.folder());
        // Opening for writing and closing at the end of the block leaves a file of zero bytes.
        if (c.statements.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            makeDatabase(path, c.statements);
        }
        const QByteArray before = bytesOf(path);

        {
            Tdbhouse db;
            EXPECT_FALSE(db.open(dir.folder()));
            EXPECT_FALSE(db.isOpen());
            EXPECT_FALSE(db.lastError().isEmpty());
            // A failed open leaves no usable connection behind.
            EXPECT_THROW(insertAvib(db, at(2024, 1, 1), 0), DbError);
        }
        // The file must be byte for byte unchanged, and dat must hold nothing else, so no journal
        // file was left.
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_EQ(entriesOf(dir.file("dat")), QStringList{"dzxcb.mdb"});
    }

    // Both tables with their columns: the program's database.
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("dat")));
    // Both tables are present, without sxt, and the open must succeed.
    makeDatabase(Tdbhouse::databasePath(dir.folder()), {avib, bjb});
    Tdbhouse db;
    EXPECT_TRUE(db.open(dir.folder())) << db.lastError().toStdString();
}

// A database of a version that recorded one camera has no column naming the
// camera: it gets it in both tables, and keeps every row.
TEST(TdbhouseOpen, ADatabaseWithoutTheCameraColumnGetsItAndKeepsItsRows) {
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("dat")));
    // Builds the old schema without sxt, with one row in each table.
    makeDatabase(
        Tdbhouse::databasePath(dir.folder()),
        {"CREATE TABLE avib (iid INTEGER PRIMARY KEY AUTOINCREMENT, sj TEXT, drq TEXT, wjmc TEXT, "
         "strpath TEXT, wjid SMALLINT)",
         "CREATE TABLE bjb (iid INTEGER PRIMARY KEY AUTOINCREMENT, strpath TEXT, bjsj TEXT, "
         "drq TEXT, sendbz TEXT, pxid INTEGER)",
         "INSERT INTO avib(sj,drq,wjmc,strpath,wjid) VALUES('2024-01-02 03:04:05','2024-01-02',"
         "'240102030405.avi','/avi/240102030405.avi',1)",
         "INSERT INTO bjb(strpath,bjsj,drq,sendbz) VALUES('/s/1.jpg','2024-01-02 03:04:06',"
         "'2024-01-02','N')"});
    Tdbhouse db;
    ASSERT_TRUE(db.open(dir.folder())) << db.lastError().toStdString();
    const std::vector<store::RecordingRow> recordings = store::allRecordings(db);
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].strpath, QStringLiteral("/avi/240102030405.avi"));
    // The old row's added camera column reads as empty.
    EXPECT_EQ(recordings[0].sxt, QString());
    ASSERT_EQ(store::allAlarms(db).size(), 1u);
    EXPECT_EQ(store::countUnsentAlarms(db), 1);
    // The new rows name their camera.
    store::insertRecording(db, at(2024, 1, 3), QStringLiteral("240103000000.avi"),
                           QStringLiteral("/avi/gate/240103000000.avi"), QStringLiteral("gate"));
    EXPECT_EQ(store::allRecordings(db).back().sxt, QStringLiteral("gate"));
    // recordingCameras lists only "gate"; the old row's empty camera is not among them.
    EXPECT_EQ(store::recordingCameras(db), QStringList{QStringLiteral("gate")});
    // Opened again: nothing more to add.
    Tdbhouse again;
    EXPECT_TRUE(again.open(dir.folder())) << again.lastError().toStdString();
}

// The path reaches SQLite as a URI; each of these characters means something
// there unless it is encoded.
TEST(TdbhouseOpen, OpensFoldersWithAwkwardNames) {
    // Besides blanks and non-Latin letters, '#' and '?' would end a URI path and '%' starts an
    // escape. "x%20y" would turn into a blank if it were taken as already encoded.
    for (const char* name : {"with blanks", "录像 数据", "a#b", "what?", "100%done", "x%20y"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // The folder ends with '/' because databasePath and installDatabase append to it directly.
        const QString folder = dir.file(QString::fromUtf8(name)) + '/';
        ASSERT_TRUE(installDatabase(folder));

        Tdbhouse db;
        ASSERT_TRUE(db.open(folder)) << db.lastError().toStdString();
        insertAvib(db, at(2024, 1, 1), 1);
        EXPECT_EQ(store::fiveOldestFinishedRecordings(db).size(), 1u);
        // Nothing was made beside the program folder.
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QString::fromUtf8(name)});
    }
}

TEST(TdbhouseOpen, BuiltFileAndOpenConnectionUseTheWalJournal) {
    // Asks SQLite which journal mode the connection uses.
    auto journalMode = [](const QSqlDatabase& connection) {
        QSqlQuery q(connection);
        EXPECT_TRUE(q.exec("PRAGMA journal_mode"));
        EXPECT_TRUE(q.next());
        return q.value(0).toString();
    };

    TempDir dir;
    ASSERT_TRUE(installDatabase(dir.folder()));
    {
        // A plain Qt connection, not Tdbhouse, shows that the file itself is in WAL mode.
        const QString name = QStringLiteral("plain_reader");
        {
            QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", name);
            plain.setDatabaseName(Tdbhouse::databasePath(dir.folder()));
            ASSERT_TRUE(plain.open());
            EXPECT_EQ(journalMode(plain), "wal") << "as the build made it";
            plain.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Tdbhouse's own connection must report WAL as well.
    Tdbhouse db;
    ASSERT_TRUE(db.open(dir.folder()));
    EXPECT_EQ(journalMode(db.adoacccon), "wal");
}

// Opening again on the same folder keeps a working connection. Opening on a missing one fails and
// leaves none, so inserts throw.
TEST(TdbhouseOpen, ReopeningReplacesTheConnection) {
    TempDir good;
    TempDir missing;
    ASSERT_TRUE(installDatabase(good.folder()));
    Tdbhouse db;
    ASSERT_TRUE(db.open(good.folder()));
    ASSERT_TRUE(db.open(good.folder()));
    EXPECT_NO_THROW(insertAvib(db, at(2024, 1, 1), 1));

    EXPECT_FALSE(db.open(missing.folder()));
    EXPECT_FALSE(db.isOpen());
    EXPECT_THROW(insertAvib(db, at(2024, 1, 1), 1), DbError);
}

// Each instance has its own named connection, so rows written through a do not appear through b.
TEST(TdbhouseOpen, InstancesKeepTheirOwnConnections) {
    TempDir dirA, dirB;
    ASSERT_TRUE(installDatabase(dirA.folder()));
    ASSERT_TRUE(installDatabase(dirB.folder()));
    Tdbhouse a, b;
    ASSERT_TRUE(a.open(dirA.folder()));
    ASSERT_TRUE(b.open(dirB.folder()));
    EXPECT_NE(a.adoacccon.connectionName(), b.adoacccon.connectionName());

    insertAvib(a, at(2024, 1, 1), 1);
    insertAvib(a, at(2024, 1, 2), 1);
    for (auto [db, rows] : {std::pair<Tdbhouse*, int>{&a, 2}, std::pair<Tdbhouse*, int>{&b, 0}})
        EXPECT_EQ(std::ssize(store::fiveOldestFinishedRecordings(*db)), rows);
}

// --- failures ---------------------------------------------------------------------

TEST(DbQueryErrors, StatementOnAClosedConnectionThrows) {
    Tdbhouse db; // never opened
    EXPECT_THROW(insertAvib(db, at(2024, 1, 1), 0), DbError);

    // A query on a never-opened Tdbhouse throws on open and is left closed, at eof.
    DbQuery& q = db.qcx;
    q.close();
    q.clearSql();
    q.addSql(kSelectAllBjb);
    EXPECT_THROW(q.open(), DbError);
    EXPECT_FALSE(q.isOpen());
    EXPECT_TRUE(q.eof());
}

struct FailureCase {
    const char* what;
    std::function<void(DbQuery&)> action;
    const char* messagePart; // text the message must carry
};

// Each action starts on an open listing of one row; after the failure the
// query is closed, so a caller that guards the step cannot read stale rows.
TEST_F(StoreTest, FailuresThrowAndLeaveTheQueryClosed) {
    // One finished recording, so the listing opened before each action has one row.
    insertAvib(m_db, at(2024, 1, 1), 1);
    insertBjb(m_db, at(2024, 1, 1));
    // Replaces the statement without closing the query, so the open listing is still there when
    // the action fails.
    auto restate = [](const char* sql) {
        return [sql](DbQuery& q) {
            q.clearSql();
            q.addSql(sql);
        };
    };
    const std::vector<FailureCase> cases = {
        {"statement the database rejects",
         [&](DbQuery& q) {
             restate("select * from nosuchtable")(q);
             q.open();
         },
         "no such table"},
        {"unknown column in a statement",
         [&](DbQuery& q) {
             restate("update avib set nosuchcolumn= :v")(q);
             q.setInt("v", 1);
             q.execSql();
         },
         "no such column"},
        {"parameter the statement does not have",
         [&](DbQuery& q) {
             // setInt throws at once for a name the statement lacks, and the message names it.
             restate(kDeleteAvibByIid)(q);
             q.setInt("wjid", 1);
         },
         "wjid"},
        {"parameter not set",
         [&](DbQuery& q) {
             // rq1 is left unset, so the open fails.
             restate(kSelectAvibByDate)(q);
             q.setSmallInt("wjid", 1);
             q.setDate("rq0", QDate(2024, 1, 1));
             q.open();
         },
         "not set"},
        {"small integer out of range",
         [&](DbQuery& q) {
             restate(kDeleteAvibByWjid)(q);
             // 40000 is too large for setSmallInt, and the message carries the value.
             q.setSmallInt("wjid", 40000);
             q.execSql();
         },
         "40000"},
        {"violates the one-character sendbz",
         [&](DbQuery& q) {
             restate(kUpdateBjbSendbz)(q);
             // Two characters break the CHECK on sendbz, so the database refuses the update.
             q.setText("t0", "NO");
             q.setInt("iid", 1);
             q.execSql();
         },
         "CHECK"},
        {"empty statement",
         [](DbQuery& q) {
             // With no SQL at all, execSql fails with "no statement".
             q.clearSql();
             q.execSql();
         },
         "no statement"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        DbQuery& q = m_db.qcx;
        q.close();
        q.clearSql();
        q.addSql(kSelectTop5Avib);
        q.setSmallInt("wjid", 1);
        q.open();
        ASSERT_EQ(q.recordCount(), 1);
        try {
            c.action(q);
            ADD_FAILURE() << "no DbError";
        } catch (const DbError& e) {
            // Messages are matched without regard to case.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart), Qt::CaseInsensitive))
                << e.what();
        }
        // Whatever step failed, the query ends closed and at eof.
        EXPECT_FALSE(q.isOpen());
        EXPECT_TRUE(q.eof());
    }
}

// field() throws before open, for an unknown column, and once past the last row. first() brings
// the row back.
TEST_F(StoreTest, ReadingWithoutARowOrColumnThrows) {
    insertAvib(m_db, at(2024, 1, 1), 1);
    DbQuery& q = m_db.qyp;
    q.close();
    q.clearSql();
    q.addSql(kSelectTop5Avib);
    q.setSmallInt("wjid", 1);
    EXPECT_THROW(q.field("iid"), DbError) << "not open yet";
    q.open();
    EXPECT_THROW(q.field("nosuchcolumn"), DbError);
    EXPECT_EQ(q.integer("IID"), 1) << "names are matched without regard to case";
    q.next();
    ASSERT_TRUE(q.eof());
    EXPECT_THROW(q.field("iid"), DbError);
    q.first();
    EXPECT_EQ(q.integer("iid"), 1);
}

} // namespace
