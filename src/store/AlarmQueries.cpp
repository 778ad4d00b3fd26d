#include "store/AlarmQueries.h"

#include "store/DbQuery.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QSqlError>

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

void renumber(Tdbhouse& db, const std::vector<Numbering>& rows,
              const std::function<void()>& advance) {
    if (!db.adoacccon.isOpen())
        throw DbError(QStringLiteral("no open database connection [renumbering the alarm rows]"));
    // One transaction: one journal write for the whole listing instead of
    // one per row, and never a listing numbered half.
    if (!db.adoacccon.transaction())
        throw DbError(
            QStringLiteral("cannot begin a transaction: %1").arg(db.adoacccon.lastError().text()));
    try {
        DbQuery& q = db.qup;
        q.close();
        q.clearSql();
        q.addSql(kUpdateBjbPxid);
        int counter = 1;
        for (const Numbering& row : rows) {
            if (advance)
                advance();
            if (row.pxid != counter) {
                q.setInt(QStringLiteral("pxid"), counter);
                q.setInt(QStringLiteral("iid"), row.iid);
                q.execSql();
            }
            ++counter;
        }
        if (!db.adoacccon.commit())
            throw DbError(QStringLiteral("cannot commit the new numbers: %1")
                              .arg(db.adoacccon.lastError().text()));
    } catch (...) {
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
