// The typed calls on table bjb, each run against a copy of the database file
// the build makes, with every row read back afterwards.

#include "StoreFixture.h"

#include "store/Alarms.h"
#include "store/DbQuery.h"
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
#include <string_view>
#include <vector>

namespace {

using store::AlarmRow;

AlarmRow alarm(int iid, const char* bjsj, const char* sendbz, std::optional<int> pxid) {
    const QString moment = QString::fromLatin1(bjsj);
    return {iid,
            QStringLiteral("/报警 1/%1.jpg").arg(iid),
            moment,
            moment.left(10),
            QString::fromLatin1(sendbz),
            pxid,
            {}};
}

// The rows every case starts from: mailed and not, numbered by an earlier
// listing and not yet, on the ends of days.
const std::vector<AlarmRow> kSeed = {
    alarm(1, "2024-03-09 08:00:00", "Y", 1),
    alarm(2, "2024-03-09 23:59:59", "N", 2),
    alarm(3, "2024-03-10 00:00:00", "Y", 3),
    alarm(4, "2024-03-10 12:00:00", "N", std::nullopt),
    alarm(5, "2024-03-11 07:00:00", "N", std::nullopt),
    alarm(6, "2024-03-12 00:00:01", "Y", std::nullopt),
};

QDateTime momentOf(const AlarmRow& row) {
    return QDateTime::fromString(row.bjsj, QLatin1String(DbQuery::kDateTimeFormat));
}

// The seed with some rows changed.
std::vector<AlarmRow> seedChanging(const std::function<void(std::vector<AlarmRow>&)>& change) {
    std::vector<AlarmRow> rows = kSeed;
    change(rows);
    return rows;
}

// What a call gave, as lines that name everything it holds.
QStringList linesOf(const std::vector<AlarmRow>& rows) {
    QStringList lines;
    for (const AlarmRow& r : rows)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(r.iid)
                     .arg(r.strpath, r.bjsj, r.drq, r.sendbz)
                     .arg(r.pxid ? QString::number(*r.pxid) : QStringLiteral("NULL"));
    return lines;
}

QStringList linesOf(const std::vector<store::AlarmFile>& rows) {
    QStringList lines;
    for (const store::AlarmFile& r : rows)
        lines << QStringLiteral("%1|%2").arg(r.iid).arg(r.strpath);
    return lines;
}

std::vector<store::AlarmFile> filesOf(const std::vector<AlarmRow>& rows) {
    std::vector<store::AlarmFile> files;
    for (const AlarmRow& r : rows)
        files.push_back({r.iid, r.strpath});
    return files;
}

class Alarms : public StoreFixture {
protected:
    void SetUp() override {
        QList<int> mailed;
        std::vector<store::AlarmNumbering> numbered;
        for (const AlarmRow& row : kSeed) {
            store::insertAlarm(m_db, row.strpath, momentOf(row));
            if (row.sendbz == store::kAlarmMailed)
                mailed << row.iid;
            if (row.pxid)
                numbered.push_back({row.iid, 0});
        }
        store::markAlarmsMailed(m_db, mailed);
        store::renumberAlarms(m_db, numbered);
        ASSERT_EQ(store::allAlarms(m_db), kSeed);
    }
};

struct Case {
    const char* call;
    std::function<QStringList(Tdbhouse&)> run; // what the call gave
    QStringList gives;
    std::vector<AlarmRow> after; // every row afterwards, in iid order
    DbQuery Tdbhouse::*query;    // nullptr: a query object of its own, or none
    const char* statement;
    DbQuery Tdbhouse::*leftOpen = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.call;
}

const AlarmRow kNew = alarm(7, "2024-03-13 10:20:30", "N", std::nullopt);

QStringList count(int n) {
    return {QString::number(n)};
}

const std::vector<Case> kCases = {
    {"insertAlarm",
     [](Tdbhouse& db) {
         store::insertAlarm(db, kNew.strpath, momentOf(kNew));
         return QStringList{};
     },
     {},
     plus(kSeed, kNew),
     &Tdbhouse::qbj,
     kInsertBjb},
    {"countUnsentAlarms", [](Tdbhouse& db) { return count(store::countUnsentAlarms(db)); },
     count(3), kSeed, &Tdbhouse::qpdbj, kCountBjbBySendbz},
    {"oldestUnsentAlarms", [](Tdbhouse& db) { return linesOf(store::oldestUnsentAlarms(db)); },
     linesOf(pick(kSeed, {2, 4, 5})), kSeed, &Tdbhouse::qcxbj, kSelectTop20Bjb},
    {"markAlarmsMailed",
     [](Tdbhouse& db) {
         store::markAlarmsMailed(db, {5, 2});
         return QStringList{};
     },
     {},
     seedChanging([](std::vector<AlarmRow>& rows) {
         rows[1].sendbz = store::kAlarmMailed;
         rows[4].sendbz = store::kAlarmMailed;
     }),
     &Tdbhouse::qupbj,
     kUpdateBjbSendbz},
    {"markAlarmsMailed of no rows",
     [](Tdbhouse& db) {
         store::markAlarmsMailed(db, {});
         return QStringList{};
     },
     {},
     kSeed,
     nullptr,
     nullptr},
    {"openAlarmListing",
     [](Tdbhouse& db) {
         return linesOf(store::openAlarmListing(db, QDate(2024, 3, 10), QDate(2024, 3, 11)));
     },
     linesOf(pick(kSeed, {3, 4, 5})), kSeed, &Tdbhouse::qlistbj, kSelectBjbByDate,
     &Tdbhouse::qlistbj},
    {"openAllAlarms", [](Tdbhouse& db) { return linesOf(store::openAllAlarms(db)); },
     linesOf(kSeed), kSeed, &Tdbhouse::qlistbj, kSelectAllBjb, &Tdbhouse::qlistbj},
    // iid 2 has its number already and is not written again.
    {"renumberAlarms",
     [](Tdbhouse& db) {
         int advanced = 0;
         const int written =
             store::renumberAlarms(db, {{4, 0}, {2, 2}, {5, 0}}, [&advanced] { ++advanced; });
         return QStringList{QString::number(written), QString::number(advanced)};
     },
     {"2", "3"},
     seedChanging([](std::vector<AlarmRow>& rows) {
         rows[3].pxid = 1;
         rows[4].pxid = 3;
     }),
     nullptr,
     nullptr},
    {"deleteAllAlarms",
     [](Tdbhouse& db) { return count(store::deleteAllAlarms(db)); },
     count(6),
     {},
     &Tdbhouse::qdel,
     kDeleteAllBjb},
    {"oldAlarms", [](Tdbhouse& db) { return linesOf(store::oldAlarms(db, QDate(2024, 3, 11))); },
     linesOf(filesOf(pick(kSeed, {1, 2, 3, 4}))), kSeed, &Tdbhouse::qyp, kSelectOldBjb},
    {"oldMailedAlarms",
     [](Tdbhouse& db) { return linesOf(store::oldMailedAlarms(db, QDate(2024, 3, 11))); },
     linesOf(filesOf(pick(kSeed, {1, 3}))), kSeed, &Tdbhouse::qyp, kSelectOldMailedBjb},
    {"deleteAlarm", [](Tdbhouse& db) { return count(store::deleteAlarm(db, 3)); }, count(1),
     without(kSeed, 3), &Tdbhouse::qdel, kDeleteBjbByIid},
    {"deleteAlarm of no row", [](Tdbhouse& db) { return count(store::deleteAlarm(db, 99)); },
     count(0), kSeed, &Tdbhouse::qdel, kDeleteBjbByIid},
    {"allAlarms", [](Tdbhouse& db) { return linesOf(store::allAlarms(db)); }, linesOf(kSeed), kSeed,
     nullptr, kSelectAllBjb},
};

class AlarmCall : public Alarms, public ::testing::WithParamInterface<Case> {};

// What the call gives, which query object ran it (the others untouched, and
// every one closed again but the listing the grid stands on), and every row
// afterwards.
TEST_P(AlarmCall, RunsItsStatementAndLeavesTheRowsAsItSays) {
    const Case& c = GetParam();
    const QStringList before = texts();
    try {
        EXPECT_EQ(c.run(m_db), c.gives);
    } catch (const DbError& e) {
        FAIL() << e.what();
    }
    expectQueryObjects(before, c.query, c.statement, c.leftOpen);
    if (c.leftOpen) {
        // The listing stands on its first row.
        const DbQuery& listing = m_db.*c.leftOpen;
        EXPECT_EQ(listing.recNo(), 0);
        EXPECT_EQ(listing.text(QStringLiteral("strpath")),
                  c.gives.first().section(QLatin1Char('|'), 1, 1));
    }
    EXPECT_EQ(store::allAlarms(m_db), c.after);
}

INSTANTIATE_TEST_SUITE_P(Calls, AlarmCall, ::testing::ValuesIn(kCases));

// Without an open connection every call that has something to do fails with
// DbError.
TEST(AlarmCalls, EveryCallThrowsWithoutAConnection) {
    Tdbhouse db; // never opened
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        if (std::string_view(c.call) == "markAlarmsMailed of no rows")
            EXPECT_NO_THROW(c.run(db));
        else
            EXPECT_THROW(c.run(db), DbError);
    }
}

class NoAlarms : public StoreFixture {};

TEST_F(NoAlarms, TheSelectionsGiveNothingAndTheChangesChangeNothing) {
    EXPECT_EQ(store::countUnsentAlarms(m_db), 0);
    EXPECT_TRUE(store::oldestUnsentAlarms(m_db).empty());
    EXPECT_TRUE(store::openAlarmListing(m_db, QDate(2000, 1, 1), QDate(2100, 1, 1)).empty());
    EXPECT_TRUE(m_db.qlistbj.isOpen());
    EXPECT_TRUE(m_db.qlistbj.eof());
    EXPECT_TRUE(store::openAllAlarms(m_db).empty());
    EXPECT_TRUE(store::oldAlarms(m_db, QDate(2100, 1, 1)).empty());
    EXPECT_TRUE(store::oldMailedAlarms(m_db, QDate(2100, 1, 1)).empty());
    EXPECT_TRUE(store::allAlarms(m_db).empty());
    EXPECT_EQ(store::renumberAlarms(m_db, {}), 0);
    EXPECT_EQ(store::deleteAllAlarms(m_db), 0);
}

// A row made by hand with nothing but its file: its NULLs read as empty
// texts and no number.
TEST_F(NoAlarms, NullColumnsReadAsEmptyTextsAndNoNumber) {
    QSqlQuery q(m_db.adoacccon);
    ASSERT_TRUE(q.exec(QStringLiteral("insert into bjb(strpath) values('/a.jpg')")));
    EXPECT_EQ(store::allAlarms(m_db),
              (std::vector<AlarmRow>{{1, QStringLiteral("/a.jpg"), {}, {}, {}, std::nullopt, {}}}));
}

// Marking and numbering go all or nothing: a row the database refuses
// leaves every row of the call as it was.
TEST_F(Alarms, AFailedRowUndoesTheWholeCall) {
    QSqlQuery trigger(m_db.adoacccon);
    ASSERT_TRUE(trigger.exec(
        QStringLiteral("create trigger refuse_5 before update on bjb when new.iid = 5 begin "
                       "select raise(abort, 'refused'); end")));
    EXPECT_THROW(store::markAlarmsMailed(m_db, {2, 4, 5}), DbError);
    EXPECT_THROW(store::renumberAlarms(m_db, {{4, 0}, {5, 0}}), DbError);
    EXPECT_EQ(store::allAlarms(m_db), kSeed);
    // The connection is usable again.
    store::markAlarmsMailed(m_db, {2, 4});
    EXPECT_EQ(store::countUnsentAlarms(m_db), 1);
}

} // namespace
