// The indexes of the listings: the build's database has them, a database
// without them gets them when the archive starts (its rows unchanged), and
// the statements of the archive and the housekeeping use them.
#include "ArchiveDb.h"

#include "archive/ArchiveIndexes.h"
#include "store/JetSql.h"
#include "store/Statements.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// SQLite's own automatic indexes (named sqlite_...) are skipped, and the names are ordered so the
// result can be compared with kIndexes directly.
QStringList indexesOf(QSqlDatabase db) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral(
        "select name from sqlite_master where type='index' and name not like 'sqlite_%' "
        "order by name")));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// toSqlite converts the statement, and its named parameters are pasted in as literals because the
// plan is taken with a plain exec and no bound values.
QString planOf(QSqlDatabase db, const char* statement) {
    QSqlQuery q(db);
    QString sql = toSqlite(QString::fromLatin1(statement));
    sql.replace(QStringLiteral(":wjid"), QStringLiteral("1"))
        .replace(QStringLiteral(":rq0"), QStringLiteral("'2026-11-01'"))
        .replace(QStringLiteral(":rq1"), QStringLiteral("'2026-11-30'"));
    EXPECT_TRUE(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) << qPrintable(sql);
    QStringList steps;
    while (q.next())
        steps << q.value(3).toString();
    return steps.join(QLatin1String(" | "));
}

// Kept in name order to match the order by in indexesOf.
const QStringList kIndexes = {QStringLiteral("avib_wjid"), QStringLiteral("avib_wjid_drq"),
                              QStringLiteral("bjb_drq"), QStringLiteral("bjb_sendbz")};

TEST(ArchiveIndexes, TheBuiltDatabaseHasThem) {
    ArchiveDb store;
    EXPECT_EQ(indexesOf(store.db.adoacccon), kIndexes);
}

// Dropping the two avib indexes gives a database without them, and its rows then show that
// ensureArchiveIndexes adds the indexes without touching data.
TEST(ArchiveIndexes, AnOlderDatabaseGetsThemAndKeepsItsRows) {
    ArchiveDb store;
    QSqlQuery q(store.db.adoacccon);
    ASSERT_TRUE(q.exec(QStringLiteral("DROP INDEX avib_wjid")));
    ASSERT_TRUE(q.exec(QStringLiteral("DROP INDEX avib_wjid_drq")));
    const QString a = store.addRecording(QDate(2026, 11, 2));
    // The second argument is stored as the row's wjid and is read back below as "0".
    const QString b = store.addRecording(QDate(2026, 11, 3), 0);

    EXPECT_TRUE(ensureArchiveIndexes(store.db.adoacccon));
    EXPECT_EQ(indexesOf(store.db.adoacccon), kIndexes);
    EXPECT_EQ(store.column("avib", "strpath"), (QStringList{a, b}));
    EXPECT_EQ(store.column("avib", "wjid"),
              (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
    // Running again changes nothing.
    EXPECT_TRUE(ensureArchiveIndexes(store.db.adoacccon));

    store.db.close();
    // On a closed connection the call reports failure by returning false.
    EXPECT_FALSE(ensureArchiveIndexes(store.db.adoacccon));
}

TEST(ArchiveIndexes, TheStatementsReadThroughThemWithoutSortingTheTable) {
    ArchiveDb store;
    // 200 rows followed by ANALYZE give the planner statistics, so the plans it picks are the ones
    // a filled table would get.
    for (int i = 0; i < 200; ++i)
        store.addRecording(QDate(2026, 1, 1).addDays(i), 1, false);
    QSqlQuery(store.db.adoacccon).exec(QStringLiteral("ANALYZE"));
    const QSqlDatabase db = store.db.adoacccon;

    struct Case {
        const char* statement;
        const char* uses;
        bool sorts;
    };
    // sorts says whether the plan may contain a TEMP B-TREE step; the top queries must have none,
    // because the index already yields rows in iid order.
    const Case cases[] = {
        // The oldest finished recordings come in iid order from the index.
        {kSelectTop5Avib, "USING INDEX avib_wjid (wjid=?)", false},
        {kSelectTop2Avib, "USING INDEX avib_wjid (wjid=?)", false},
        // A month: the range from the index, then its few rows sorted.
        {kSelectAvibByDate, "USING INDEX avib_wjid_drq (wjid=? AND drq>? AND drq<?)", true},
    };
    for (const Case& c : cases) {
        const QString plan = planOf(db, c.statement);
        EXPECT_TRUE(plan.contains(QLatin1String(c.uses))) << c.statement << "\n"
                                                          << qPrintable(plan);
        // This compares for equality, so a sort where none is expected fails just as a missing
        // expected sort does.
        EXPECT_EQ(plan.contains(QLatin1String("TEMP B-TREE")), c.sorts) << c.statement << "\n"
                                                                        << qPrintable(plan);
    }
}

} // namespace
