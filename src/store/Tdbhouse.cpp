#include "store/Tdbhouse.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <initializer_list>

namespace {

QString uniqueConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("kelvor_dbhouse_%1").arg(++counter);
}

// An SQLite URI that opens an existing file read-write and never creates it.
// The path is percent-encoded so that blanks, '#', '?', '%' and non-ASCII
// names reach the file system unchanged.
QString readWriteUri(const QString& path) {
    const QByteArray encoded =
        QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), QByteArrayLiteral("/"));
    return QStringLiteral("file:") + QString::fromLatin1(encoded) + QStringLiteral("?mode=rw");
}

// The columns of each table that the statements use.
struct TableColumns {
    const char* table;
    std::initializer_list<const char*> columns;
};
const TableColumns kTables[] = {
    {"avib", {"iid", "sj", "drq", "wjmc", "strpath", "wjid"}},
    {"bjb", {"iid", "strpath", "bjsj", "drq", "sendbz", "pxid"}},
};

// A database made by a version that recorded one camera lacks the column of
// the camera (sxt) in both tables: it is added, every row kept (NULL: no
// camera named).
bool hasTheCameraColumns(const QSqlDatabase& db, QString& error) {
    QSqlQuery q(db);
    for (const char* table : {"avib", "bjb"}) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)))) {
            error = q.lastError().text();
            return false;
        }
        bool found = false;
        while (q.next())
            found = found ||
                    q.value(1).toString().compare(QLatin1String("sxt"), Qt::CaseInsensitive) == 0;
        q.finish();
        if (found)
            continue;
        if (!q.exec(
                QStringLiteral("ALTER TABLE %1 ADD COLUMN sxt TEXT").arg(QLatin1String(table)))) {
            error = QStringLiteral("cannot add the camera column to the table %1: %2")
                        .arg(QLatin1String(table), q.lastError().text());
            return false;
        }
    }
    return true;
}

// Reads the schema only; a query on an empty or foreign file writes nothing.
bool hasTheProgramsTables(const QSqlDatabase& db, QString& error) {
    QSqlQuery q(db);
    for (const TableColumns& t : kTables) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(t.table)))) {
            error = q.lastError().text();
            return false;
        }
        QStringList found;
        while (q.next())
            found.append(q.value(1).toString().toLower());
        q.finish();
        if (found.isEmpty()) {
            error = QStringLiteral("the database has no table %1").arg(QLatin1String(t.table));
            return false;
        }
        for (const char* column : t.columns) {
            if (!found.contains(QLatin1String(column))) {
                error = QStringLiteral("the table %1 of the database has no column %2")
                            .arg(QLatin1String(t.table), QLatin1String(column));
                return false;
            }
        }
    }
    return true;
}

} // namespace

Tdbhouse::Tdbhouse()
    : m_connectionName(uniqueConnectionName()),
      adoacccon(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName)),
      qavi(m_connectionName), qup(m_connectionName), qcx(m_connectionName), qbj(m_connectionName),
      qpdbj(m_connectionName), qcxbj(m_connectionName), qupbj(m_connectionName),
      qlistbj(m_connectionName), qyp(m_connectionName), qdel(m_connectionName),
      qcx9(m_connectionName) {}

Tdbhouse::~Tdbhouse() {
    close();
    // Drop our handle first, or Qt warns that the connection is still in use.
    adoacccon = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void Tdbhouse::close() {
    for (DbQuery* query :
         {&qavi, &qup, &qcx, &qbj, &qpdbj, &qcxbj, &qupbj, &qlistbj, &qyp, &qdel, &qcx9})
        query->close();
    adoacccon.close();
}

QString Tdbhouse::databasePath(const QString& programFolder) {
    return programFolder + QStringLiteral("dat/dzxcb.mdb");
}

bool Tdbhouse::open(const QString& programFolder) {
    close();
    adoacccon.setDatabaseName(QString());
    adoacccon.setConnectOptions();
    m_lastError.clear();

    if (!adoacccon.isValid()) {
        m_lastError = QStringLiteral("the SQLite driver is not available");
        return false;
    }
    // Another process holding the file locked makes a statement wait at most
    // kBusyWaitMs on the user-interface thread, not the driver's 5 s; the
    // rows that must not be lost wait in a RowWriter instead.
    adoacccon.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
    adoacccon.setDatabaseName(readWriteUri(databasePath(programFolder)));
    if (!adoacccon.open()) {
        m_lastError = adoacccon.lastError().text();
        return false;
    }

    // Before anything can write to the file: a file that is empty (SQLite
    // would take it for a new database and give it a header on the first
    // write), not a database, or a database without the program's tables is
    // refused and left exactly as it is.
    if (!hasTheProgramsTables(adoacccon, m_lastError)) {
        adoacccon.close();
        return false;
    }

    // The journal mode is kept in the file; the build made it WAL, and this
    // keeps a file that was switched back in WAL too.
    QSqlQuery pragma(adoacccon);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next() ||
        pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        m_lastError = pragma.lastError().isValid()
                          ? pragma.lastError().text()
                          : QStringLiteral("the database cannot use the WAL journal");
        pragma.finish();
        adoacccon.close();
        return false;
    }
    pragma.finish();
    if (!hasTheCameraColumns(adoacccon, m_lastError)) {
        adoacccon.close();
        return false;
    }
    return true;
}
