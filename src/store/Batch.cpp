/*
 * Runs one statement once per row inside a single transaction on the module's connection and
 * returns the sum of the rows each run changed. The caller's bind callback fills the parameters of
 * row i or skips it. Any failure rolls the transaction back and rethrows, whether from preparing,
 * running, committing or the callback, so every bound row lands or none does.
 */
#include "store/Batch.h"

#include "store/DbQuery.h"
#include "store/JetSql.h"
#include "store/Tdbhouse.h"

#include <QSqlError>
#include <QSqlQuery>

namespace store {

int runInOneTransaction(Tdbhouse& db, const char* statement, int count,
                        const std::function<bool(int i, QSqlQuery& q)>& bind) {
    // Built once so that every DbError names the Jet text of the statement, not its rewritten
    // form.
    const QString context = QStringLiteral("[statement \"%1\"]").arg(QString::fromUtf8(statement));
    if (!db.adoacccon.isOpen())
        throw DbError(QStringLiteral("no open database connection ") + context);
    // One transaction: one journal write for all the rows instead of one per
    // row, and never half of them.
    if (!db.adoacccon.transaction())
        throw DbError::fromDriver(db.adoacccon.lastError(),
                                  QStringLiteral("cannot begin a transaction ") + context);
    try {
        QSqlQuery q(db.adoacccon);
        // Prepared once, outside the loop; each exec reuses it with the values bind() set for that
        // row.
        if (!q.prepare(toSqlite(QString::fromUtf8(statement))))
            throw DbError::fromDriver(q.lastError(), context);
        int changed = 0;
        for (int i = 0; i < count; ++i) {
            // A skipped row adds nothing to changed; if bind skips every row, the transaction
            // commits having changed 0 rows.
            if (!bind(i, q))
                continue;
            if (!q.exec())
                throw DbError::fromDriver(q.lastError(), context);
            changed += q.numRowsAffected();
        }
        q.finish();
        if (!db.adoacccon.commit())
            throw DbError::fromDriver(db.adoacccon.lastError(),
                                      QStringLiteral("cannot commit ") + context);
        return changed;
    } catch (...) {
        db.adoacccon.rollback();
        throw;
    }
}

} // namespace store
