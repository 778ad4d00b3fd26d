#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers of the fuzzers of the settings file's sections.

// The names of the "[name]" lines of settings files, with [Judge], for
// checking that a rewrite of one section keeps the others' keys: the names
// of every file given (the same file before and after), at most `most` from
// each. Byte order marks before a line's '[' are passed over.
inline QStringList sectionNames(const QList<QByteArray>& files, qsizetype most = 8) {
    QStringList names{QStringLiteral("Judge")};
    for (const QByteArray& file : files) {
        qsizetype found = 0;
        for (const QByteArray& raw : file.split('\n')) {
            QString line = QString::fromUtf8(raw).trimmed();
            while (line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (!line.startsWith(QLatin1Char('[')) || close <= 0)
                continue;
            const QString name = line.mid(1, close - 1);
            if (!names.contains(name))
                names.append(name);
            if (++found == most)
                break;
        }
    }
    return names;
}

// The file with the carriage returns before each line end taken out. A
// rewrite of the file drops one "\r" of a line that ends in several (it
// reads "\r\n" as the line end and writes "\n"), so rewriting such a file
// again changes its bytes by that much and by nothing else; the value of a
// line keeps no "\r" at its end either way.
inline QByteArray withoutCarriageReturns(const QByteArray& file) {
    QByteArray out;
    out.reserve(file.size());
    for (qsizetype i = 0; i < file.size(); ++i) {
        qsizetype j = i;
        while (j < file.size() && file[j] == '\r')
            ++j;
        if (j > i && (j == file.size() || file[j] == '\n')) {
            i = j - 1;
            continue;
        }
        out += file[i];
    }
    return out;
}
