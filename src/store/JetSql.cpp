/*
 * Rewrites a leading Jet "select top N" into SQLite form by removing the top clause and appending
 * "limit N"; any other statement passes through unchanged.
 */
#include "store/JetSql.h"

#include <QRegularExpression>

QString toSqlite(const QString& jetStatement) {
    static const QRegularExpression topClause(QStringLiteral(R"(^(\s*select)\s+top\s+(\d+)(\s+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = topClause.match(jetStatement);
    if (!match.hasMatch())
        return jetStatement;

    // For example, "select top 5 a from t" becomes "select a from t limit 5".
    QString result = match.captured(1) + match.captured(3) + jetStatement.mid(match.capturedEnd());
    if (!result.isEmpty() && !result.back().isSpace())
        result += QLatin1Char(' ');
    return result + QLatin1String("limit ") + match.captured(2);
}
