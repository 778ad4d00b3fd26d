#include "motion/AlarmDetector.h"

#include "monitor/CameraRecorder.h"
#include "motion/Similarity.h"
#include "motion/SnapshotWriter.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "settings/TGlobal.h"
#include "store/Alarms.h"
#include "store/RowWriter.h"

#include <QTimer>

AlarmDetector::AlarmDetector(TGlobal& global, RowWriter& rows, CameraRecorder& camera,
                             const Clock& clock, ErrorReport& errors, QString programFolder,
                             std::shared_ptr<int> counter, QObject* parent)
    : QObject(parent), AlarmCounter(*(counter ? counter : (counter = std::make_shared<int>(1)))),
      m_global(global), m_rows(rows), m_recording(camera), m_counter(std::move(counter)),
      m_clock(clock), m_errors(errors), m_programFolder(std::move(programFolder)),
      m_compare(pictureSimilarity), m_tyt(new QTimer(this)),
      m_snapshots(std::make_unique<SnapshotWriter>()) {
    m_tyt->setObjectName(QStringLiteral("tyt"));
    m_tyt->setInterval(10000);
    connectGuardedTick(*m_tyt, QStringLiteral("tytTimer"), m_errors, [this] { renewReference(); });
    m_tyt->start();
}

AlarmDetector::~AlarmDetector() = default;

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
    const QString jpg = folder + base + QStringLiteral(".jpg");
    // The picture is saved on the snapshot writer's thread; its row follows
    // once the JPEG is there. A snapshot that cannot be written leaves no
    // file and no row, and is one line in the error report however often
    // it fails (the error names the folder, not the file).
    m_snapshots->write(
        m_current, folder + base + QStringLiteral(".bmp"), jpg, folder,
        [this, jpg, now](const QString& error) {
            if (!error.isEmpty()) {
                m_errors.report(QStringLiteral("alarm snapshot %1").arg(m_recording.name()), error);
                return;
            }
            // A database that cannot take the row now gets it later; the
            // picture is kept.
            runGuarded(QStringLiteral("insert into bjb"), m_errors, [&] {
                m_rows.write(QStringLiteral("insert into bjb"),
                             [jpg, now, camera = m_recording.name()](Tdbhouse& db) {
                                 store::insertAlarm(db, jpg, now, camera);
                             });
            });
            m_recording.noteAlarm();
        });
}

void AlarmDetector::finishSnapshots() {
    m_snapshots->finish();
}
