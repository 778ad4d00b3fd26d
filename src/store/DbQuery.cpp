/*
 * Implements DbError and the DbQuery query object. addSql collects the statement text and parses
 * out its ":name" parameters, and values are then set by name. run() checks that every parameter
 * has a value and binds them on a forward-only QSqlQuery, over the connection it looks up by name.
 * open() copies every result row into memory and releases the driver statement, so eof, next,
 * moveTo and the typed readers all work on that copy; execSql() only reports the changed-row
 * count. Driver errors pass through fromDriver, which marks busy, locked and disk-full failures as
 * passing.
 */
#include "store/DbQuery.h"

#include "store/JetSql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>
#include <utility>

DbError::DbError(const QString& message, bool passing)
    : std::runtime_error(message.toStdString()), m_passing(passing) {}

DbError DbError::fromDriver(const QSqlError& error, const QString& context) {
    // SQLite's primary result codes (the low byte of an extended code):
    // SQLITE_BUSY 5, SQLITE_LOCKED 6, SQLITE_FULL 13.
    bool ok = false;
    // Masking keeps the primary code: an extended code of 517 gives 5 and counts as passing. A
    // native code that is not numeric leaves ok false, and such an error is never passing.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    const bool passing = ok && (code == 5 || code == 6 || code == 13);
    return DbError(QStringLiteral("%1 %2").arg(error.text(), context), passing);
}

QString DbError::message() const {
    return QString::fromUtf8(what());
}

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The ":name" words of a statement, outside quoted literals, in order of
// first appearance and without repeats.
QStringList parseParameterNames(const QString& sql) {
    QStringList names;
    // quote is null outside a literal and holds the opening quote character inside one, so the
    // colon in "where x = ':y'" yields no parameter.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote, as in 'it''s', closes the literal and at once reopens it, so
            // escaped quotes are skipped correctly.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // Only a colon followed by a letter or underscore starts a name, so "10:30" yields
        // nothing.
        if (c != QLatin1Char(':') || i + 1 >= sql.size() || !isNameStart(sql.at(i + 1)))
            continue;
        qsizetype end = i + 1;
        while (end < sql.size() && isNamePart(sql.at(end)))
            ++end;
        const QString name = sql.mid(i + 1, end - i - 1);
        // Repeats are dropped without regard to case: ":IID" after ":iid" counts as the same
        // parameter, kept in the first spelling.
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
        // Jumps to the last character of the name; the loop's ++i then lands just after it.
        i = end - 1;
    }
    return names;
}

} // namespace

DbQuery::DbQuery(QString connectionName) : m_connection(std::move(connectionName)) {}

void DbQuery::close() {
    m_open = false;
    m_columns.clear();
    m_rows.clear();
    m_row = 0;
}

void DbQuery::clearSql() {
    close();
    m_sql.clear();
    m_paramNames.clear();
    m_params.clear();
}

void DbQuery::addSql(const QString& text) {
    close();
    if (!m_sql.isEmpty())
        m_sql += QLatin1Char('\n');
    m_sql += text;
    // The whole accumulated text is parsed again and every earlier value is dropped, so parameters
    // must be set after the last addSql.
    m_paramNames = parseParameterNames(m_sql);
    m_params.clear();
}

void DbQuery::setParam(const QString& name, const QVariant& value) {
    // Each name is checked against the parsed list, so a misspelt name fails here, not when the
    // statement runs.
    if (!m_paramNames.contains(name, Qt::CaseInsensitive))
        throw DbError(statementError(QStringLiteral("no parameter :%1").arg(name)));
    // Stored under the lower-case key that run() looks up.
    m_params.insert(name.toLower(), value);
}

void DbQuery::setText(const QString& name, const QString& value) {
    // A null string would be stored as NULL; the program means empty text.
    setParam(name, value.isNull() ? QString::fromLatin1("") : value);
}

void DbQuery::setDate(const QString& name, const QDate& value) {
    // An invalid date becomes a null QVariant of string type, which binds as NULL; a valid one
    // becomes "yyyy-MM-dd" text.
    setParam(name, value.isValid() ? QVariant(value.toString(QLatin1String(kDateFormat)))
                                   : QVariant(QMetaType::fromType<QString>()));
}

void DbQuery::setDateTime(const QString& name, const QDateTime& value) {
    setParam(name, value.isValid() ? QVariant(value.toString(QLatin1String(kDateTimeFormat)))
                                   : QVariant(QMetaType::fromType<QString>()));
}

void DbQuery::setSmallInt(const QString& name, int value) {
    // Range of qint16: 40000 throws, while -32768 and 32767 pass.
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw DbError(statementError(
            QStringLiteral("%1 does not fit the small integer :%2").arg(value).arg(name)));
    setParam(name, QVariant(value));
}

void DbQuery::setInt(const QString& name, int value) {
    setParam(name, QVariant(value));
}

QString DbQuery::statementError(const QString& driverText) const {
    return QStringLiteral("%1 [statement \"%2\"]").arg(driverText, m_sql);
}

// Prepares and runs the statement with every parameter bound. The query is
// closed before, so a failure leaves it closed.
QSqlQuery DbQuery::run() {
    close();
    if (m_sql.trimmed().isEmpty())
        throw DbError(statementError(QStringLiteral("no statement text")));
    // With false the connection is only looked up, never opened, so a closed or unknown connection
    // is refused here.
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid() || !db.isOpen())
        throw DbError(statementError(QStringLiteral("no open database connection")));
    // Checks that each parsed parameter has a value. Values for names the text lacks cannot exist,
    // because setParam rejects them.
    for (const QString& name : std::as_const(m_paramNames)) {
        if (!m_params.contains(name.toLower()))
            throw DbError(statementError(QStringLiteral("parameter :%1 is not set").arg(name)));
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(toSqlite(m_sql)))
        throw DbError::fromDriver(query.lastError(), statementError({}).trimmed());
    for (const QString& name : std::as_const(m_paramNames))
        query.bindValue(QLatin1Char(':') + name, m_params.value(name.toLower()));
    if (!query.exec())
        throw DbError::fromDriver(query.lastError(), statementError({}).trimmed());
    return query;
}

int DbQuery::execSql() {
    QSqlQuery query = run();
    // Read before finish(), which releases the statement.
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

void DbQuery::open() {
    QSqlQuery query = run();
    const QSqlRecord record = query.record();
    QHash<QString, int> columns;
    // Keys are lower case so that field() ignores case; if two columns share a name, the later one
    // wins.
    for (int i = 0; i < record.count(); ++i)
        columns.insert(record.fieldName(i).toLower(), i);

    std::vector<QList<QVariant>> rows;
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row << query.value(i);
        rows.push_back(std::move(row));
    }
    // next() returns false both at the end and on a failed step.
    if (query.lastError().isValid())
        throw DbError::fromDriver(query.lastError(), statementError({}).trimmed());
    query.finish();

    // The members change only after every row has been read, so a failed read leaves the query
    // closed with no partial rows.
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_row = 0;
    m_open = true;
}

void DbQuery::requireOpen() const {
    if (!m_open)
        throw DbError(statementError(QStringLiteral("the query is not open")));
}

bool DbQuery::eof() const {
    // recordCount() doubles as the past-the-end position, so an empty result is at eof as soon as
    // it opens.
    return !m_open || m_row >= recordCount();
}

void DbQuery::next() {
    requireOpen();
    // At the end, next() stays at recordCount() instead of throwing.
    if (m_row < recordCount())
        ++m_row;
}

void DbQuery::first() {
    requireOpen();
    m_row = 0;
}

int DbQuery::recordCount() const {
    return static_cast<int>(m_rows.size());
}

void DbQuery::moveTo(int row) {
    requireOpen();
    // recordCount() itself is allowed and places the query at eof: with 3 rows, moveTo(3) passes
    // and moveTo(4) throws.
    if (row < 0 || row > recordCount())
        throw DbError(statementError(QStringLiteral("no row %1").arg(row)));
    m_row = row;
}

QVariant DbQuery::field(const QString& name) const {
    requireOpen();
    const auto column = m_columns.constFind(name.toLower());
    if (column == m_columns.cend())
        throw DbError(statementError(QStringLiteral("no column %1").arg(name)));
    // The column is checked before the row, so an unknown name is reported even at eof.
    if (eof())
        throw DbError(statementError(QStringLiteral("no current row")));
    return m_rows[static_cast<size_t>(m_row)].at(*column);
}

bool DbQuery::isNull(const QString& name) const {
    return field(name).isNull();
}

QString DbQuery::text(const QString& name) const {
    const QVariant value = field(name);
    return value.isNull() ? QString() : value.toString();
}

QDate DbQuery::date(const QString& name) const {
    const QString value = text(name);
    // An empty text and NULL both give an invalid date rather than an error.
    if (value.isEmpty())
        return {};
    const QDate result = QDate::fromString(value, QLatin1String(kDateFormat));
    if (!result.isValid())
        throw DbError(statementError(QStringLiteral("%1 \"%2\" is not a date").arg(name, value)));
    return result;
}

QDateTime DbQuery::dateTime(const QString& name) const {
    const QString value = text(name);
    if (value.isEmpty())
        return {};
    const QDateTime result = QDateTime::fromString(value, QLatin1String(kDateTimeFormat));
    if (!result.isValid())
        throw DbError(
            statementError(QStringLiteral("%1 \"%2\" is not a date-time").arg(name, value)));
    return result;
}

int DbQuery::integer(const QString& name) const {
    const QVariant value = field(name);
    // NULL reads as 0, while a text such as "12a" throws.
    if (value.isNull())
        return 0;
    bool ok = false;
    const int result = value.toInt(&ok);
    if (!ok)
        throw DbError(statementError(
            QStringLiteral("%1 \"%2\" is not an integer").arg(name, value.toString())));
    return result;
}
