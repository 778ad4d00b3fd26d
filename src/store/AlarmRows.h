#pragma once

#include <QList>
#include <QString>

class Tdbhouse;

// One alarm snapshot waiting to be mailed.
struct AlarmRow {
    int iid = 0;
    QString strpath;
};

// The queue of alarm snapshots to mail, kept in table bjb: a row with sendbz
// "N" is waiting, "Y" has been mailed. Typed calls over the data module's
// statements and query objects (qpdbj, qcxbj, qupbj).
//
// Every failure throws DbError. User-interface thread only, like the data
// module.
class AlarmRows {
public:
    explicit AlarmRows(Tdbhouse& db) : m_db(db) {}

    // The number of waiting rows, read through the alias expr1001.
    int countUnsent();
    // Up to 20 waiting rows, oldest (lowest iid) first.
    QList<AlarmRow> oldestUnsent();
    // Sets sendbz "Y" on the rows, all or none (one transaction).
    void markMailed(const QList<int>& iids);

private:
    Tdbhouse& m_db;
};
