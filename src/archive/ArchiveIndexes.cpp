/*
 * Creates the archive's indexes one statement at a time on an open connection; IF NOT EXISTS
 * leaves existing indexes alone, and the first failing statement ends the run with false.
 */
#include "archive/ArchiveIndexes.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Kept the same as tools/mkdb/schema.sql.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS avib_wjid ON avib (wjid)",
    "CREATE INDEX IF NOT EXISTS avib_wjid_drq ON avib (wjid, drq)",
    "CREATE INDEX IF NOT EXISTS bjb_drq ON bjb (drq)",
    "CREATE INDEX IF NOT EXISTS bjb_sendbz ON bjb (sendbz)",
};

} // namespace

bool ensureArchiveIndexes(QSqlDatabase& db) {
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    for (const char* statement : kIndexes) {
        if (!query.exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}
