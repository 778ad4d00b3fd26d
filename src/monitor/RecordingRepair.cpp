#include "monitor/RecordingRepair.h"

#include "monitor/CameraRecorder.h"
#include "platform/avi/AviIndexRepair.h"
#include "platform/core/ErrorReport.h"
#include "store/Recordings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace {

constexpr char kWhere[] = "RecordingRepair";

// The one place a file is compared with a row's strpath: absolute, with
// doubled and trailing slashes folded.
QString pathKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// "YYMMDDHHMMSS.avi" -> its moment; invalid when the name is no time.
QDateTime momentOfName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{12})\\.avi$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return {};
    const QString digits = match.captured(1);
    const QDate date(2000 + digits.left(2).toInt(), digits.mid(2, 2).toInt(),
                     digits.mid(4, 2).toInt());
    const QTime time(digits.mid(6, 2).toInt(), digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

RecordingRepair::RecordingRepair(Tdbhouse& db, ErrorReport& errors) : m_db(db), m_errors(errors) {}

RecordingRepair::Outcome RecordingRepair::run(const QString& recordingFolder) {
    Outcome outcome;

    auto report = [this](const QString& text) {
        m_errors.report(QString::fromLatin1(kWhere), text);
    };
    // Rebuilds the index when it is missing; false when the file stays as it
    // was because it cannot be read.
    QSet<QString> tried; // each file once a run
    auto repairFile = [&](const QString& path, const QString& why) {
        if (tried.contains(pathKey(path)))
            return true;
        tried.insert(pathKey(path));
        if (AviIndexRepair::isFinished(path))
            return true;
        try {
            const int frames = AviIndexRepair::rebuildIndex(path);
            outcome.repaired.append(path);
            report(QStringLiteral("rebuilt the index of the recording %1 (%2 frames), which %3")
                       .arg(path)
                       .arg(frames)
                       .arg(why));
            return true;
        } catch (const RepairError& e) {
            outcome.unrepairable.append(path);
            report(QStringLiteral("cannot repair the recording left open: %1; the file stays as "
                                  "it is")
                       .arg(QString::fromUtf8(e.what())));
            return false;
        }
    };
    const QString crashed = QStringLiteral("a crash had left open");

    // A repair that was itself cut short leaves its temporary file behind,
    // in the recording folder or in a camera's folder in it.
    const QDir folder(recordingFolder);
    QStringList places{recordingFolder};
    for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        places << recordingFolder + QLatin1Char('/') + sub;
    for (const QString& place : std::as_const(places)) {
        const QDir dir(place);
        for (const QString& leftover :
             dir.entryList({QStringLiteral(".*.avi.repair")}, QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(leftover));
    }

    // The rows left open.
    for (const store::RecordingFile& row : store::recordingsLeftOpen(m_db)) {
        const QFileInfo info(row.strpath);
        if (!info.exists()) {
            store::deleteRecordingLeftOpen(m_db, row.iid);
            outcome.rowsRemoved.append(row.strpath);
            report(QStringLiteral("removed the row of the recording %1, whose file was never made")
                       .arg(row.strpath));
            continue;
        }
        if (info.isFile() && info.size() == 0 && QFile::remove(row.strpath)) {
            store::deleteRecordingLeftOpen(m_db, row.iid);
            outcome.rowsRemoved.append(row.strpath);
            outcome.filesRemoved.append(row.strpath);
            report(QStringLiteral("removed the empty recording %1 and its row").arg(row.strpath));
            continue;
        }
        repairFile(row.strpath, crashed);
        store::finishRecording(m_db, row.iid);
        ++outcome.rowsFinished;
    }

    // Finished recordings whose index could not be written (a full disk cut
    // them short), and the files without a row.
    QSet<QString> known;
    for (const QString& strpath : store::recordedPaths(m_db)) {
        known.insert(pathKey(strpath));
        if (QFileInfo(strpath).isFile())
            repairFile(strpath, QStringLiteral("was cut short before its index was written"));
    }
    // The recording folder itself (recordings of one-camera versions) and
    // each camera's folder in it; a file found in a camera's folder is that
    // camera's: the camera the other rows name whose folder it is, else one
    // named after the folder.
    QHash<QString, QString> cameraOfFolder;
    for (const QString& camera : store::recordingCameras(m_db))
        cameraOfFolder.insert(cameraFolderName(camera), camera);
    auto enterFound = [&](const QString& place, const QString& camera) {
        const QStringList names =
            QDir(place).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            const QDateTime moment = momentOfName(name);
            // The row's path is formed as the recording itself forms it.
            const QString path = place + QLatin1Char('/') + name;
            if (!moment.isValid() || known.contains(pathKey(path)))
                continue;
            const QFileInfo info(path);
            if (!info.isFile())
                continue;
            if (info.size() == 0) {
                if (QFile::remove(path)) {
                    outcome.filesRemoved.append(path);
                    report(QStringLiteral("removed the empty recording %1").arg(path));
                }
                continue;
            }
            repairFile(path, crashed);
            store::enterFoundRecording(m_db, moment, name, path, camera);
            outcome.rowsAdded.append(path);
            report(QStringLiteral("entered the recording %1, which had no row").arg(path));
        }
    };
    for (const QString& place : std::as_const(places))
        enterFound(place, place == recordingFolder
                              ? QString()
                              : cameraOfFolder.value(QFileInfo(place).fileName(),
                                                     QFileInfo(place).fileName()));
    return outcome;
}
