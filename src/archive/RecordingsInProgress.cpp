#include "archive/RecordingsInProgress.h"

#include "store/DbQuery.h"
#include "store/Tdbhouse.h"

namespace {
constexpr char kSelectAvibPathsByWjid[] = "select strpath from avib where wjid= :wjid ";
constexpr int kBeingWritten = 0;
} // namespace

QSet<QString> pathsBeingWritten(Tdbhouse& db) {
    DbQuery q(db.adoacccon.connectionName());
    q.clearSql();
    q.addSql(kSelectAvibPathsByWjid);
    q.setSmallInt(QStringLiteral("wjid"), kBeingWritten);
    q.open();
    QSet<QString> paths;
    for (; !q.eof(); q.next())
        paths.insert(q.text(QStringLiteral("strpath")));
    return paths;
}
