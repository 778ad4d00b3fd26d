#pragma once

#include <QImage>
#include <QObject>
#include <functional>

#include <memory>

class CameraRecorder;
class Clock;
class ErrorReport;
class TGlobal;
class RowWriter;
class QTimer;
class SnapshotWriter;

// The motion alarm of one camera. Every 10 s while monitoring (tyt) a fresh
// frame becomes
// the reference; every 500 ms (tbj, the main window's timer) a fresh frame is
// compared with it, and below 93 % similarity it is saved as an alarm
// snapshot: "YYMMDDHHMMSS" + counter as a BMP, then as a baseline JPEG at
// quality 90 in sourcejpg, the JPEG entered in bjb as not yet mailed. The BMP
// is removed as soon as its JPEG is written.
//
// No change is swallowed by the reference: with snapshots on, a renewal first
// compares its new picture with the old reference and raises the alarm as a
// tick would, then takes that same picture as the new reference. The alarm
// tick raises no alarm while monitoring is off (a stopped camera gives no new
// picture); it resumes with monitoring. The counter starts at 1 and grows
// before each snapshot for the whole run, so the first snapshot of a run
// carries 2; the cameras' detectors share one counter, so that snapshot names
// stay unique across cameras. Each row names its camera.
//
// The snapshots are written by the camera's SnapshotWriter on a thread of its
// own, so that a burst of alarms never holds up the frames of any camera;
// the row is entered once the JPEG is written. A snapshot that cannot be
// written (a full disk, a removed sourcejpg) leaves neither a file nor a row
// and is reported in the error report, one line per camera however often it
// happens; a failed insert leaves the JPEG without its row. Detection goes
// on, so it resumes when the cause goes away; other errors propagate out of
// the ticks to their guards. Snapshots asked for are written before the
// detector goes. User-interface thread only.
class AlarmDetector final : public QObject {
    Q_OBJECT
public:
    // Similarity of two equally sized pictures, 0 to 1.
    using Comparer = std::function<double(const QImage&, const QImage&)>;

    // `counter`: the run's snapshot counter the cameras share (a counter of
    // its own when null).
    AlarmDetector(TGlobal& global, RowWriter& rows, CameraRecorder& camera, const Clock& clock,
                  ErrorReport& errors, QString programFolder,
                  std::shared_ptr<int> counter = nullptr, QObject* parent = nullptr);
    ~AlarmDetector() override;

    void setComparer(Comparer comparer) { m_compare = std::move(comparer); }
    // The name of the camera this detector watches.
    QString cameraName() const;

    void takeReference();
    void takeCurrent();
    void compareWithReference();
    void renewReference();
    void checkForAlarm();
    // Waits until the snapshots asked for are written and their rows entered.
    void finishSnapshots();

    bool HasReference = false;
    double similarity = 100;
    int& AlarmCounter;
    const QImage& reference() const { return m_reference; }
    const QImage& current() const { return m_current; }
    QTimer* referenceTimer() const { return m_tyt; }

    static constexpr double kThreshold = 93;

private:
    void raiseAlarm();

    TGlobal& m_global;
    RowWriter& m_rows;
    CameraRecorder& m_recording;
    std::shared_ptr<int> m_counter;
    const Clock& m_clock;
    ErrorReport& m_errors;
    QString m_programFolder;
    Comparer m_compare;
    QImage m_reference;
    QImage m_current;
    QTimer* m_tyt;
    // Last: it goes first, delivering what it still writes while the rest
    // of the detector is whole.
    std::unique_ptr<SnapshotWriter> m_snapshots;
};
