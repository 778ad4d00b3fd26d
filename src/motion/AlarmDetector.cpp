#include "motion/AlarmDetector.h"

#include "monitor/CameraRecorder.h"
#include "motion/Similarity.h"
#include "platform/core/Clock.h"
#include "platform/core/GuardedTick.h"
#include "platform/imaging/JpegWriter.h"
#include "settings/TGlobal.h"
#include "store/Alarms.h"
#include "store/RowWriter.h"

#include <QFile>
#include <QTimer>
#include <stdexcept>

AlarmDetector::AlarmDetector(TGlobal& global, RowWriter& rows, CameraRecorder& camera,
                             const Clock& clock, ErrorReport& errors, QString programFolder,
                             std::shared_ptr<int> counter, QObject* parent)
    : QObject(parent), AlarmCounter(*(counter ? counter : (counter = std::make_shared<int>(1)))),
      m_global(global), m_rows(rows), m_recording(camera), m_counter(std::move(counter)),
      m_clock(clock), m_errors(errors), m_programFolder(std::move(programFolder)),
      m_compare(pictureSimilarity), m_tyt(new QTimer(this)) {
    m_tyt->setObjectName(QStringLiteral("tyt"));
    m_tyt->setInterval(10000);
    connectGuardedTick(*m_tyt, QStringLiteral("tytTimer"), m_errors, [this] { renewReference(); });
    m_tyt->start();
}

QString AlarmDetector::cameraName() const {
    return m_recording.name();
}

void AlarmDetector::takeReference() {
    HasReference = true;
    m_reference = m_recording.takeSample();
}

void AlarmDetector::takeCurrent() {
    m_current = m_recording.takeSample();
}

void AlarmDetector::compareWithReference() {
    if (!HasReference) {
        similarity = 100;
        return;
    }
    const QImage& a = m_current;
    QImage b = m_reference;
    if (b.size() != a.size())
        b = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    similarity = m_compare(a, b) * 100;
}

void AlarmDetector::renewReference() {
    if (!m_recording.monitoring())
        return;
    if (!HasReference || !TGlobal::isOn(m_global.strsfbj)) {
        takeReference();
        return;
    }
    // A change that appeared since the last tick must not vanish into the new
    // reference: the renewal checks its picture first, as a tick would, and
    // then keeps that very picture, so nothing slips in between.
    takeCurrent();
    compareWithReference();
    m_reference = m_current;
    if (similarity < kThreshold)
        raiseAlarm();
}

void AlarmDetector::checkForAlarm() {
    if (!TGlobal::isOn(m_global.strsfbj) || !m_recording.monitoring())
        return;
    takeCurrent();
    compareWithReference();
    if (similarity < kThreshold)
        raiseAlarm();
}

void AlarmDetector::raiseAlarm() {
    ++AlarmCounter;
    const QDateTime now = m_clock.now();
    const QString folder = m_programFolder + QStringLiteral("sourcejpg/");
    const QString base =
        now.toString(QStringLiteral("yyMMddHHmmss")) + QString::number(AlarmCounter);
    const QString bmp = folder + base + QStringLiteral(".bmp");
    const QString jpg = folder + base + QStringLiteral(".jpg");

    // The files' names change with every alarm; the error names the folder
    // so that a lasting cause (a full disk, a removed folder) stays one line
    // in the error report.
    const auto fail = [&folder](const char* what) {
        throw std::runtime_error(std::string("cannot ") + what + " the alarm snapshot in " +
                                 folder.toStdString());
    };
    // A failed write leaves nothing behind: no partial BMP, no JPEG (the
    // JPEG writer replaces its file in one step) and no row.
    if (m_current.isNull() || !m_current.save(bmp, "BMP")) {
        QFile::remove(bmp);
        fail("write");
    }
    const QImage saved(bmp, "BMP");
    QFile::remove(bmp);
    if (saved.isNull())
        fail("read back");
    try {
        writeJpeg(saved, jpg, 90);
    } catch (const JpegError&) {
        fail("encode");
    }

    // A database that cannot take the row now gets it later; the picture
    // is kept.
    m_rows.write(QStringLiteral("insert into bjb"),
                 [jpg, now, camera = m_recording.name()](Tdbhouse& db) {
                     store::insertAlarm(db, jpg, now, camera);
                 });
    m_recording.noteAlarm();
}
