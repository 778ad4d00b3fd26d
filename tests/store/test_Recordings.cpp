// The typed calls on table avib, each run against a copy of the database file
// the build makes, with every row read back afterwards.

#include "StoreFixture.h"

#include "store/DbQuery.h"
#include "store/Recordings.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include "support/StoreRows.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using store::RecordingRow;

// Builds a seed row from its start moment. wjmc is that moment as yyMMddHHmmss plus ".avi", so
// "2024-03-09 08:00:00" gives "240309080000.avi" and strpath "/录像 1/240309080000.avi". drq is the
// date in DbQuery::kDateFormat, and the last field stays empty. The folder name, with a blank and
// non-Latin letters, makes every case carry such text through the store.
RecordingRow recording(int iid, const char* sj, int wjid) {
    const QDateTime start =
        QDateTime::fromString(QString::fromLatin1(sj), QLatin1String(DbQuery::kDateTimeFormat));
    const QString name = start.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi");
    return {iid,
            QString::fromLatin1(sj),
            start.date().toString(QLatin1String(DbQuery::kDateFormat)),
            name,
            QStringLiteral("/录像 1/") + name,
            wjid,
            {}};
}

// The rows every case starts from: finished and being written in turn, on
// the ends of days.
const std::vector<RecordingRow> kSeed = {
    recording(1, "2024-03-09 08:00:00", 1), recording(2, "2024-03-09 23:59:59", 0),
    recording(3, "2024-03-10 00:00:00", 1), recording(4, "2024-03-10 12:30:00", 1),
    recording(5, "2024-03-11 07:00:00", 0), recording(6, "2024-03-11 23:59:59", 1),
    recording(7, "2024-03-12 00:00:01", 1), recording(8, "2024-03-13 10:00:00", 1),
};

// Parses sj back with the same format, so a store call receives exactly the moment the expected
// row records.
QDateTime startOf(const RecordingRow& row) {
    return QDateTime::fromString(row.sj, QLatin1String(DbQuery::kDateTimeFormat));
}

// Copies kSeed and marks the given rows finished. The row of iid n is taken at index n - 1, which
// holds only while kSeed lists iids 1 to 8 in order, and at() throws for an iid outside them.
std::vector<RecordingRow> seedFinishing(std::initializer_list<int> iids) {
    std::vector<RecordingRow> rows = kSeed;
    for (int iid : iids)
        rows.at(static_cast<size_t>(iid - 1)).wjid = store::kRecordingFinished;
    return rows;
}

// What a call gave, as lines that name everything it holds.
QStringList linesOf(const std::vector<RecordingRow>& rows) {
    // Gives one line per row as iid|sj|drq|wjmc|strpath|wjid, so a mismatch shows every compared
    // field at once. The last field of the row is not among them.
    QStringList lines;
    for (const RecordingRow& r : rows)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(r.iid)
                     .arg(r.sj, r.drq, r.wjmc, r.strpath)
                     .arg(r.wjid);
    return lines;
}

// The same for RecordingFile results, as iid|strpath.
QStringList linesOf(const std::vector<store::RecordingFile>& rows) {
    QStringList lines;
    for (const store::RecordingFile& r : rows)
        lines << QStringLiteral("%1|%2").arg(r.iid).arg(r.strpath);
    return lines;
}

// Paths come in no particular order.
QStringList sortedPaths(QStringList paths) {
    paths.sort();
    return paths;
}

// Gives the sorted strpath of each row, to compare with calls whose paths come in no fixed order.
QStringList pathsOf(const std::vector<RecordingRow>& rows) {
    QStringList paths;
    for (const RecordingRow& r : rows)
        paths << r.strpath;
    return sortedPaths(paths);
}

// Seeds each case. Finished rows go through the call for found files, and open ones through the
// recorder's insert. The assertion pins the iids to 1 through 8 in seed order, which every
// expected table in kCases relies on.
class Recordings : public StoreFixture {
protected:
    void SetUp() override {
        for (const RecordingRow& row : kSeed) {
            if (row.wjid == store::kRecordingFinished)
                store::enterFoundRecording(m_db, startOf(row), row.wjmc, row.strpath);
            else
                store::insertRecording(m_db, startOf(row), row.wjmc, row.strpath);
        }
        ASSERT_EQ(store::allRecordings(m_db), kSeed);
    }
};

// Describes one typed call under test: its result as text lines, the whole table expected
// afterwards, and the Tdbhouse member and statement text handed to expectQueryObjects. The
// statement is nullptr only for deleteRecordings.
struct Case {
    const char* call;
    std::function<QStringList(Tdbhouse&)> run; // what the call gave
    QStringList gives;
    std::vector<RecordingRow> after; // every row afterwards, in iid order
    DbQuery Tdbhouse::*query;        // nullptr: a query object of its own
    const char* statement;
};

// Names a case by its call in gtest output instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.call;
}

// Both extra rows take iid 9, the next after the seed. kFound starts before every seed row, so its
// place at the end shows that iids follow insertion, not start time.
const RecordingRow kNew = recording(9, "2024-03-14 09:30:05", 0);
const RecordingRow kFound = recording(9, "2023-12-31 23:59:59", 1);

// Expected values follow from kSeed, where rows 2 and 5 are the only ones being written. Finishing
// open rows counts 2. Deleting finished ones counts 6 and leaves rows 2 and 5. The oldest finished
// rows in iid order are 1, 3, 4, 6, 7, or 1, 3 under the limit of two.
const std::vector<Case> kCases = {
    {"insertRecording",
     [](Tdbhouse& db) {
         store::insertRecording(db, startOf(kNew), kNew.wjmc, kNew.strpath);
         return QStringList{};
     },
     {},
     plus(kSeed, kNew),
     &Tdbhouse::qavi,
     kInsertAvib},
    {"finishOpenRecordings",
     [](Tdbhouse& db) { return QStringList{QString::number(store::finishOpenRecordings(db))}; },
     {"2"},
     seedFinishing({2, 5}),
     &Tdbhouse::qup,
     kUpdateAvibWjid},
    {"finishedRecordingsBetween over two days",
     [](Tdbhouse& db) {
         // Rows 3, 4 and 6 lie in these days, including 00:00:00 and 23:59:59 on the ends. Row 5
         // on 2024-03-11 is still being written and stays out.
         return linesOf(
             store::finishedRecordingsBetween(db, QDate(2024, 3, 10), QDate(2024, 3, 11)));
     },
     linesOf(pick(kSeed, {3, 4, 6})), kSeed, &Tdbhouse::qcx, kSelectAvibByDate},
    {"finishedRecordingsBetween on one day",
     [](Tdbhouse& db) {
         // Row 2 shares the day with row 1 but is open, so only row 1 is given.
         return linesOf(store::finishedRecordingsBetween(db, QDate(2024, 3, 9), QDate(2024, 3, 9)));
     },
     linesOf(pick(kSeed, {1})), kSeed, &Tdbhouse::qcx, kSelectAvibByDate},
    {"deleteFinishedRecordings",
     [](Tdbhouse& db) { return QStringList{QString::number(store::deleteFinishedRecordings(db))}; },
     {"6"},
     pick(kSeed, {2, 5}),
     &Tdbhouse::qup,
     kDeleteAvibByWjid},
    {"fiveOldestFinishedRecordings",
     [](Tdbhouse& db) { return linesOf(store::fiveOldestFinishedRecordings(db)); },
     linesOf(pick(kSeed, {1, 3, 4, 6, 7})), kSeed, &Tdbhouse::qyp, kSelectTop5Avib},
    {"twoOldestFinishedRecordings",
     [](Tdbhouse& db) { return linesOf(store::twoOldestFinishedRecordings(db)); },
     linesOf(pick(kSeed, {1, 3})), kSeed, &Tdbhouse::qcx9, kSelectTop2Avib},
    {"deleteRecording",
     [](Tdbhouse& db) { return QStringList{QString::number(store::deleteRecording(db, 4))}; },
     {"1"},
     without(kSeed, 4),
     &Tdbhouse::qdel,
     kDeleteAvibByIid},
    {"deleteRecording of no row",
     [](Tdbhouse& db) { return QStringList{QString::number(store::deleteRecording(db, 99))}; },
     {"0"},
     kSeed,
     &Tdbhouse::qdel,
     kDeleteAvibByIid},
    // One transaction for the lot; a row that is not there counts nothing.
    {"deleteRecordings",
     [](Tdbhouse& db) {
         // Rows 4 and 2 go, and 99 adds nothing to the count of 2. The ids need not be sorted.
         return QStringList{QString::number(store::deleteRecordings(db, {4, 2, 99}))};
     },
     {"2"},
     without(without(kSeed, 4), 2),
     nullptr,
     nullptr},
    {"deleteRecordingsAt",
     [](Tdbhouse& db) {
         // Index 4 of kSeed is the row of iid 5, the one whose path matches.
         return QStringList{QString::number(store::deleteRecordingsAt(db, kSeed.at(4).strpath))};
     },
     {"1"},
     without(kSeed, 5),
     &Tdbhouse::qdel,
     kDeleteAvibByPath},
    {"deleteRecordingsAt of no file",
     [](Tdbhouse& db) {
         // A path that no row holds deletes nothing and counts 0.
         return QStringList{
             QString::number(store::deleteRecordingsAt(db, QStringLiteral("/x.avi")))};
     },
     {"0"},
     kSeed,
     &Tdbhouse::qdel,
     kDeleteAvibByPath},
    {"oldestRecordingDay",
     [](Tdbhouse& db) {
         // Row 1 holds the earliest drq. An empty optional would print "none" and fail the
         // comparison.
         const std::optional<QDate> day = store::oldestRecordingDay(db);
         return QStringList{day ? day->toString(Qt::ISODate) : QStringLiteral("none")};
     },
     {"2024-03-09"},
     kSeed,
     &Tdbhouse::qyp,
     kSelectOldestAvibDay},
    {"pathsOfRecordingsBeingWritten",
     [](Tdbhouse& db) { return sortedPaths(store::pathsOfRecordingsBeingWritten(db)); },
     pathsOf(pick(kSeed, {2, 5})), kSeed, nullptr, kSelectAvibPathsByWjid},
    {"recordingsLeftOpen", [](Tdbhouse& db) { return linesOf(store::recordingsLeftOpen(db)); },
     linesOf(std::vector<store::RecordingFile>{{2, kSeed[1].strpath}, {5, kSeed[4].strpath}}),
     kSeed, nullptr, kSelectOpenAvib},
    {"recordedPaths", [](Tdbhouse& db) { return sortedPaths(store::recordedPaths(db)); },
     pathsOf(kSeed), kSeed, nullptr, kSelectAvibPaths},
    {"finishRecording",
     [](Tdbhouse& db) {
         // Only row 5 turns finished; row 2 stays open.
         store::finishRecording(db, 5);
         return QStringList{};
     },
     {},
     seedFinishing({5}),
     nullptr,
     kFinishAvib},
    {"deleteRecordingLeftOpen",
     [](Tdbhouse& db) {
         // Removes the open row 2 through the delete by iid.
         store::deleteRecordingLeftOpen(db, 2);
         return QStringList{};
     },
     {},
     without(kSeed, 2),
     nullptr,
     kDeleteAvibByIid},
    {"enterFoundRecording",
     [](Tdbhouse& db) {
         // Entered finished with a start in 2023, it still lands as iid 9 at the end.
         store::enterFoundRecording(db, startOf(kFound), kFound.wjmc, kFound.strpath);
         return QStringList{};
     },
     {},
     plus(kSeed, kFound),
     nullptr,
     kInsertAvib},
    {"allRecordings", [](Tdbhouse& db) { return linesOf(store::allRecordings(db)); },
     linesOf(kSeed), kSeed, nullptr, kSelectAllAvib},
};

// Parameterised over kCases, with each case seeded by the Recordings fixture.
class RecordingCall : public Recordings, public ::testing::WithParamInterface<Case> {};

// What the call gives, which query object ran it (the others untouched and
// every one closed again), and every row afterwards.
TEST_P(RecordingCall, RunsItsStatementAndLeavesTheRowsAsItSays) {
    const Case& c = GetParam();
    // Takes a snapshot from the fixture before the call and hands it, with the expected member and
    // statement, to expectQueryObjects.
    const QStringList before = texts();
    // A DbError is turned into a failure carrying its message. FAIL() returns from the test, so
    // the later checks are then skipped.
    try {
        EXPECT_EQ(c.run(m_db), c.gives);
    } catch (const DbError& e) {
        FAIL() << e.what();
    }
    expectQueryObjects(before, c.query, c.statement);
    EXPECT_EQ(store::allRecordings(m_db), c.after);
}

INSTANTIATE_TEST_SUITE_P(Calls, RecordingCall, ::testing::ValuesIn(kCases));

// Without an open connection every call fails with DbError.
TEST(RecordingCalls, EveryCallThrowsWithoutAConnection) {
    // Every case must throw rather than return a default on this connection, including those that
    // use query objects of their own.
    Tdbhouse db; // never opened
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_THROW(c.run(db), DbError);
    }
}

// A row the database refuses to delete leaves every row of the call.
TEST_F(Recordings, DeletingSeveralRowsIsAllOrNothing) {
    // The trigger aborts any delete of iid 2. Whichever order deleteRecordings deletes in, rows 4
    // and 5 must come back and the seed must stay intact.
    QSqlQuery trigger(m_db.adoacccon);
    ASSERT_TRUE(
        trigger.exec(QStringLiteral("create trigger keep_two before delete on avib "
                                    "when old.iid = 2 begin select raise(abort, 'kept'); end")));
    EXPECT_THROW(store::deleteRecordings(m_db, {4, 2, 5}), DbError);
    EXPECT_EQ(store::allRecordings(m_db), kSeed);
    // SQLite refuses a nested begin, so a transaction that starts here shows none was left open.
    // The rollback ends this one again.
    EXPECT_TRUE(m_db.adoacccon.transaction()) << "no transaction is left open";
    m_db.adoacccon.rollback();
}

// No seeding: the table is as the build-made file has it, and the first test below requires that
// to be empty.
class NoRecordings : public StoreFixture {};

// The date range spans a century, so any emptiness comes from the table, not the range. The two
// changes must count 0 rows.
TEST_F(NoRecordings, TheSelectionsGiveNothingAndTheChangesChangeNothing) {
    EXPECT_TRUE(
        store::finishedRecordingsBetween(m_db, QDate(2000, 1, 1), QDate(2100, 1, 1)).empty());
    EXPECT_TRUE(store::fiveOldestFinishedRecordings(m_db).empty());
    EXPECT_TRUE(store::twoOldestFinishedRecordings(m_db).empty());
    EXPECT_EQ(store::oldestRecordingDay(m_db), std::nullopt);
    EXPECT_TRUE(store::pathsOfRecordingsBeingWritten(m_db).isEmpty());
    EXPECT_TRUE(store::recordingsLeftOpen(m_db).empty());
    EXPECT_TRUE(store::recordedPaths(m_db).isEmpty());
    EXPECT_TRUE(store::allRecordings(m_db).empty());
    EXPECT_EQ(store::finishOpenRecordings(m_db), 0);
    EXPECT_EQ(store::deleteFinishedRecordings(m_db), 0);
}

// A recording started at an invalid moment has neither sj nor drq: the
// oldest day is there, but no date.
TEST_F(NoRecordings, ARowWithoutADayGivesAnInvalidOldestDay) {
    // The invalid moment leaves sj and drq null, and this row gets iid 1. The oldest day is read
    // from the lowest iid, so the optional holds a date but not a valid one, even though the
    // second row has a proper day.
    store::insertRecording(m_db, QDateTime(), QStringLiteral("x.avi"), QStringLiteral("/x.avi"));
    store::insertRecording(m_db, QDateTime(QDate(2024, 1, 1), QTime(8, 0)), QStringLiteral("y.avi"),
                           QStringLiteral("/y.avi"));
    const std::optional<QDate> day = store::oldestRecordingDay(m_db);
    ASSERT_TRUE(day.has_value());
    EXPECT_FALSE(day->isValid());
    // Read back, the null columns are empty QStrings and the row counts as being written.
    EXPECT_EQ(store::allRecordings(m_db).front(), (RecordingRow{1,
                                                                QString(),
                                                                QString(),
                                                                QStringLiteral("x.avi"),
                                                                QStringLiteral("/x.avi"),
                                                                store::kRecordingBeingWritten,
                                                                {}}));
}

} // namespace
