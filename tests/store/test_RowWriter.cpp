/*
 * Exercises RowWriter, which runs each labelled write on the fixture's Tdbhouse at once. When
 * another connection holds the database locked, it keeps the write waiting with the rest, reports
 * that once to ErrorReport and retries on its timer in the order written. ForeignLock plays the
 * other connection with an exclusive transaction on the same file, and releasing it lets a retry
 * through. RowWriting declares clock, errors and rows in that order because each is built from the
 * one before, and members are built in declaration order.
 */
#include "StoreFixture.h"

#include "platform/core/ErrorReport.h"
#include "store/Alarms.h"
#include "store/Recordings.h"
#include "store/RowWriter.h"

#include "support/FakeClock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>

namespace {

// Another process's hold on the database file: a second connection of its
// own with a write transaction open, as `sqlite3` with "begin exclusive"
// leaves it.
class ForeignLock {
public:
    // "begin exclusive" takes the write lock at once, so writes on the fixture's connection find
    // the database busy.
    explicit ForeignLock(const QString& file) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        EXPECT_TRUE(m_db.open());
        EXPECT_TRUE(QSqlQuery(m_db).exec(QStringLiteral("begin exclusive")));
    }
    // The handle is dropped before removeDatabase, since Qt keeps a connection that a QSqlDatabase
    // still refers to.
    ~ForeignLock() {
        release();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Commits the exclusive transaction and closes. The isOpen check lets the destructor call this
    // again after an explicit release.
    void release() {
        if (m_db.isOpen()) {
            QSqlQuery(m_db).exec(QStringLiteral("commit"));
            m_db.close();
        }
    }

private:
    QString m_name = QStringLiteral("foreign lock");
    QSqlDatabase m_db;
};

class RowWriting : public StoreFixture {
protected:
    // Keeps reports out of the test output; the tests read errors.entries() instead.
    RowWriting() { errors.setEchoToStderr(false); }

    void start(const char* name, int second) {
        const QDateTime at(QDate(2024, 3, 9), QTime(8, 0, second));
        // The moment and name are captured by value, since the write may run only at a later
        // retry.
        rows.write(QStringLiteral("insert into avib"), [=](Tdbhouse& db) {
            store::insertRecording(db, at, QString::fromLatin1(name),
                                   QStringLiteral("/rec/") + QString::fromLatin1(name));
        });
    }
    // Closes every open recording through the writer like the inserts, so it queues behind them
    // while the lock lasts.
    void finish() {
        rows.write(QStringLiteral("update avib"),
                   [](Tdbhouse& db) { store::finishOpenRecordings(db); });
    }
    // Gives "wjmc wjid" per row, for example "a.avi 1" once finished.
    QStringList recordings() {
        QStringList out;
        for (const store::RecordingRow& r : store::allRecordings(m_db))
            out << QStringLiteral("%1 %2").arg(r.wjmc).arg(r.wjid);
        return out;
    }
    QString file() const { return Tdbhouse::databasePath(m_dir.folder()); }

    FakeClock clock;
    ErrorReport errors{clock};
    RowWriter rows{m_db, errors};
};

TEST_F(RowWriting, AStatementWaitsForALockedDatabaseOnlyBriefly) {
    // The connection waits on a lock only for Tdbhouse::kBusyWaitMs before the statement reports
    // the database busy.
    QSqlQuery q(m_db.adoacccon);
    ASSERT_TRUE(q.exec(QStringLiteral("pragma busy_timeout")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), Tdbhouse::kBusyWaitMs);
}

TEST_F(RowWriting, RowsThatFindTheDatabaseLockedAreWrittenLaterInOrder) {
    ForeignLock lock(file());
    start("a.avi", 1);
    finish();
    start("b.avi", 2);
    rows.write(QStringLiteral("insert into bjb"), [](Tdbhouse& db) {
        store::insertAlarm(db, QStringLiteral("/jpg/1.jpg"), QDateTime(QDate(2024, 3, 9), {}));
    });
    // All four writes wait: three on avib and one on bjb.
    EXPECT_EQ(rows.waiting(), 4);
    EXPECT_TRUE(rows.retryTimer().isActive());
    ASSERT_EQ(errors.entries().size(), 1) << "said once, however many rows wait";

    rows.retry(); // still locked: nothing is lost, nothing is reordered
    EXPECT_EQ(rows.waiting(), 4);

    lock.release();
    rows.retry();
    EXPECT_EQ(rows.waiting(), 0);
    EXPECT_FALSE(rows.retryTimer().isActive());
    // a.avi finished before b.avi began; b.avi is still being written.
    EXPECT_EQ(recordings(), (QStringList{"a.avi 1", "b.avi 0"}));
    EXPECT_EQ(store::countUnsentAlarms(m_db), 1);
}

TEST_F(RowWriting, AFreeDatabaseIsWrittenAtOnce) {
    start("a.avi", 1);
    EXPECT_EQ(rows.waiting(), 0);
    EXPECT_EQ(recordings(), QStringList{"a.avi 0"});
    EXPECT_TRUE(errors.entries().isEmpty());
}

TEST_F(RowWriting, OtherFailuresAreTheCallersAndWaitingOnesAreDroppedWithAReport) {
    m_db.close();
    EXPECT_THROW(start("a.avi", 1), DbError) << "no connection is not a passing failure";
    EXPECT_EQ(rows.waiting(), 0);

    // A write that waits behind a lock and then fails otherwise cannot
    // succeed by waiting longer.
    ASSERT_TRUE(m_db.open(m_dir.folder()));
    {
        ForeignLock lock(file());
        start("b.avi", 2);
        // Once the lock is gone, this write fails for a reason other than the lock. The retry
        // drops it with a report naming its label, while b.avi before it and c.avi after it are
        // written.
        rows.write(QStringLiteral("broken"), [](Tdbhouse& db) {
            DbQuery& q = db.qup;
            q.close();
            q.clearSql();
            q.addSql("update nosuchtable set x= :x");
            q.setInt(QStringLiteral("x"), 1);
            q.execSql();
        });
        start("c.avi", 3);
        ASSERT_EQ(rows.waiting(), 3);
    }
    rows.retry();
    EXPECT_EQ(rows.waiting(), 0);
    EXPECT_EQ(recordings(), (QStringList{"b.avi 0", "c.avi 0"}));
    EXPECT_TRUE(std::any_of(errors.entries().begin(), errors.entries().end(),
                            [](const ErrorReport::Entry& e) { return e.text.contains("broken"); }));
}

TEST_F(RowWriting, WhatStillWaitsAtTheEndIsTriedOnceMore) {
    {
        // last goes out of scope only after the lock is released, and the test expects its waiting
        // insert to be written by then.
        RowWriter last(m_db, errors);
        {
            ForeignLock lock(file());
            last.write(QStringLiteral("insert into avib"), [](Tdbhouse& db) {
                store::insertRecording(db, QDateTime(QDate(2024, 3, 9), QTime(8, 0)),
                                       QStringLiteral("z.avi"), QStringLiteral("/rec/z.avi"));
            });
            ASSERT_EQ(last.waiting(), 1);
        }
    }
    EXPECT_EQ(recordings(), QStringList{"z.avi 0"});
}

} // namespace
