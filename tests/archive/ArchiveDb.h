#pragma once

// A program folder with the build's empty database and a recording folder,
// and helpers that put recordings and snapshots into it the way the
// recorder and the alarm check do.

#include "store/Alarms.h"
#include "store/Recordings.h"
#include "store/Tdbhouse.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    // With a camera, the recording is that camera's, in its folder. Returns
    // the file's path.
    QString addRecording(const QDate& day, int wjid = 1, bool withFile = true,
                         const QString& camera = {}) {
        const QDateTime sj(day, QTime(8, 0).addSecs(60 * m_made++));
        const QString name = sj.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi");
        QString folder = recordingFolder();
        if (!camera.isEmpty()) {
            folder += QLatin1Char('/') + camera;
            QDir().mkpath(folder);
        }
        const QString path = folder + QLatin1Char('/') + name;
        if (wjid == store::kRecordingFinished)
            store::enterFoundRecording(db, sj, name, path, camera);
        else
            store::insertRecording(db, sj, name, path, camera);
        if (withFile)
            writeFile(path);
        return path;
    }

    // A snapshot of `day` with its JPEG file, mailed when `sendbz` is "Y".
    QString addSnapshot(const QDate& day, const char* sendbz) {
        const QDateTime bjsj(day, QTime(9, 0).addSecs(m_made++));
        const QString path = snapshotFolder() + QLatin1Char('/') +
                             bjsj.toString(QStringLiteral("yyMMddHHmmss")) +
                             QString::number(m_made) + QStringLiteral(".jpg");
        store::insertAlarm(db, path, bjsj);
        if (QLatin1String(sendbz) == store::kAlarmMailed)
            store::markAlarmsMailed(db, {store::allAlarms(db).back().iid});
        writeFile(path);
        return path;
    }

    static void writeFile(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
        f.write("RIFF....AVI ");
    }

    // The values of one column of avib or bjb as text, in iid order.
    QStringList column(const char* table, const char* name) {
        QList<QHash<QString, QString>> rows;
        if (QLatin1String(table) == QLatin1String("avib")) {
            for (const store::RecordingRow& r : store::allRecordings(db))
                rows.append({{"iid", QString::number(r.iid)},
                             {"sj", r.sj},
                             {"drq", r.drq},
                             {"wjmc", r.wjmc},
                             {"strpath", r.strpath},
                             {"wjid", QString::number(r.wjid)}});
        } else {
            EXPECT_EQ(QLatin1String(table), QLatin1String("bjb"));
            for (const store::AlarmRow& r : store::allAlarms(db))
                rows.append({{"iid", QString::number(r.iid)},
                             {"strpath", r.strpath},
                             {"bjsj", r.bjsj},
                             {"drq", r.drq},
                             {"sendbz", r.sendbz},
                             {"pxid", r.pxid ? QString::number(*r.pxid) : QString()}});
        }
        QStringList values;
        for (const QHash<QString, QString>& row : std::as_const(rows)) {
            EXPECT_TRUE(row.contains(QLatin1String(name))) << table << " has no column " << name;
            values << row.value(QLatin1String(name));
        }
        return values;
    }

    TempDir dir;
    Tdbhouse db;

private:
    int m_made = 0;
};
