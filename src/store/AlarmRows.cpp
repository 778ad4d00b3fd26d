/*
 * Wraps the mailing queue in table bjb. Each method reuses one of the data module's query objects:
 * it closes the query, loads a statement, binds the sendbz text and runs it. The reads close their
 * query again once their rows are copied.
 */
#include "store/AlarmRows.h"

#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QSqlError>

int AlarmRows::countUnsent() {
    DbQuery& q = m_db.qpdbj;
    q.close();
    q.clearSql();
    q.addSql(kCountBjbBySendbz);
    q.setText(QStringLiteral("t0"), QStringLiteral("N"));
    q.open();
    // An empty result counts as zero waiting rows.
    const int count = q.eof() ? 0 : q.integer(QStringLiteral("expr1001"));
    q.close();
    return count;
}

QList<AlarmRow> AlarmRows::oldestUnsent() {
    DbQuery& q = m_db.qcxbj;
    q.close();
    q.clearSql();
    q.addSql(kSelectTop20Bjb);
    q.setText(QStringLiteral("sendbz"), QStringLiteral("N"));
    q.open();
    QList<AlarmRow> rows;
    for (; !q.eof(); q.next())
        rows.append(AlarmRow{q.integer(QStringLiteral("iid")), q.text(QStringLiteral("strpath"))});
    q.close();
    return rows;
}

void AlarmRows::markMailed(const QList<int>& iids) {
    // An empty list returns before any transaction is begun.
    if (iids.isEmpty())
        return;
    QSqlDatabase& db = m_db.adoacccon;
    if (!db.isOpen())
        throw DbError(QStringLiteral("the database is not open"));
    if (!db.transaction())
        throw DbError(QStringLiteral("cannot begin a transaction: ") + db.lastError().text());
    DbQuery& q = m_db.qupbj;
    try {
        for (int iid : iids) {
            q.close();
            q.clearSql();
            q.addSql(kUpdateBjbSendbz);
            q.setText(QStringLiteral("t0"), QStringLiteral("Y"));
            q.setInt(QStringLiteral("iid"), iid);
            q.execSql();
        }
    } catch (...) {
        db.rollback();
        throw;
    }
    // A failed commit is rolled back before the throw, so the connection is never left inside the
    // transaction.
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        throw DbError(QStringLiteral("cannot commit the mailed rows: ") + why);
    }
}
