#pragma once

// A program folder with the build's empty database and a recording folder,
// and helpers that put recordings and snapshots into it the way the
// recorder and the alarm check do.

#include "store/DbQuery.h"
#include "store/Recordings.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <gtest/gtest.h>

class ArchiveDb {
public:
    ArchiveDb() {
        layOutProgramFolder(dir, {"avi", "sourcejpg"});
        EXPECT_TRUE(db.open(dir.folder())) << qPrintable(db.lastError());
    }

    QString recordingFolder() const { return dir.file(QStringLiteral("avi")); }
    QString snapshotFolder() const { return dir.file(QStringLiteral("sourcejpg")); }

    // A recording of `day` (the n-th of that day), finished (wjid 1) or
    // being written (wjid 0); its file is made unless `withFile` is false.
    // Returns the file's path.
    QString addRecording(const QDate& day, int wjid = 1, bool withFile = true) {
        const QDateTime sj(day, QTime(8, 0).addSecs(60 * m_made++));
        const QString name = sj.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi");
        const QString path = recordingFolder() + QLatin1Char('/') + name;
        if (wjid == store::kRecordingFinished)
            store::enterFoundRecording(db, sj, name, path);
        else
            store::insertRecording(db, sj, name, path);
        if (withFile)
            writeFile(path);
        return path;
    }

    // A snapshot of `day` with its JPEG file.
    QString addSnapshot(const QDate& day, const char* sendbz) {
        const QDateTime bjsj(day, QTime(9, 0).addSecs(m_made++));
        const QString path = snapshotFolder() + QLatin1Char('/') +
                             bjsj.toString(QStringLiteral("yyMMddHHmmss")) +
                             QString::number(m_made) + QStringLiteral(".jpg");
        DbQuery& q = db.qbj;
        q.close();
        q.clearSql();
        q.addSql(kInsertBjb);
        q.setText(QStringLiteral("strpath"), path);
        q.setDateTime(QStringLiteral("bjsj"), bjsj);
        q.setDate(QStringLiteral("drq"), day);
        q.setText(QStringLiteral("sendbz"), QString::fromLatin1(sendbz));
        q.execSql();
        writeFile(path);
        return path;
    }

    static void writeFile(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
        f.write("RIFF....AVI ");
    }

    // The values of one column, in iid order.
    QStringList column(const char* table, const char* name) {
        QSqlQuery q(db.adoacccon);
        EXPECT_TRUE(q.exec(QStringLiteral("select %1 from %2 order by iid")
                               .arg(QString::fromLatin1(name), QString::fromLatin1(table))));
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

    TempDir dir;
    Tdbhouse db;

private:
    int m_made = 0;
};
