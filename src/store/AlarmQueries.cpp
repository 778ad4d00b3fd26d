/*
 * Runs the alarm table's statements on the data module's query objects. Two listings open on a
 * query the caller passes, a full delete goes through qdel, and renumber rewrites pxid in one
 * transaction with a statement prepared directly on the connection.
 */
#include "store/AlarmQueries.h"

#include "store/DbQuery.h"
#include "store/JetSql.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QSqlError>
#include <QSqlQuery>

namespace AlarmQueries {

void openListing(DbQuery& query, const QDate& from, const QDate& to) {
    query.close();
    query.clearSql();
    query.addSql(kSelectBjbByDate);
    query.setDate(QStringLiteral("rq0"), from);
    query.setDate(QStringLiteral("rq1"), to);
    query.open();
}

void openAll(DbQuery& query) {
    query.close();
    query.clearSql();
    query.addSql(kSelectAllBjb);
    query.open();
}

int renumber(Tdbhouse& db, const std::vector<Numbering>& rows,
             const std::function<void()>& advance) {
    // Checked first, so no transaction is begun on a closed connection.
    if (!db.adoacccon.isOpen())
        throw DbError(QStringLiteral("no open database connection [renumbering the alarm rows]"));
    // One transaction: one journal write for the whole listing instead of
    // one per row, and never a listing numbered half.
    if (!db.adoacccon.transaction())
        throw DbError(
            QStringLiteral("cannot begin a transaction: %1").arg(db.adoacccon.lastError().text()));
    try {
        // The statement of qup, prepared once for the whole listing rather
        // than once per row: a listing may have thousands of rows.
        db.qup.close();
        QSqlQuery q(db.adoacccon);
        if (!q.prepare(toSqlite(QString::fromUtf8(kUpdateBjbPxid))))
            throw DbError(QStringLiteral("%1 [statement \"%2\"]")
                              .arg(q.lastError().text(), QString::fromUtf8(kUpdateBjbPxid)));
        int counter = 1;
        int written = 0;
        for (const Numbering& row : rows) {
            if (advance)
                advance();
            // Only rows whose number changes are written. For pxid values 1, 3, 0 the counter runs
            // 1, 2, 3: the first row is skipped, the next two are written, and 2 is returned.
            if (row.pxid != counter) {
                q.bindValue(QStringLiteral(":pxid"), counter);
                q.bindValue(QStringLiteral(":iid"), row.iid);
                if (!q.exec())
                    throw DbError(
                        QStringLiteral("%1 [statement \"%2\"]")
                            .arg(q.lastError().text(), QString::fromUtf8(kUpdateBjbPxid)));
                ++written;
            }
            // The counter moves on for every row, written or not, so the numbers follow the order
            // of `rows`.
            ++counter;
        }
        q.finish();
        if (!db.adoacccon.commit())
            throw DbError(QStringLiteral("cannot commit the new numbers: %1")
                              .arg(db.adoacccon.lastError().text()));
        return written;
    } catch (...) {
        // Any throw, including one from `advance`, rolls the transaction back and is rethrown
        // unchanged; the rollback's own result is not checked.
        db.adoacccon.rollback();
        throw;
    }
}

void deleteAll(Tdbhouse& db) {
    DbQuery& q = db.qdel;
    q.close();
    q.clearSql();
    q.addSql(kDeleteAllBjb);
    q.execSql();
}

} // namespace AlarmQueries
