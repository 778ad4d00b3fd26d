#pragma once

#include "monitor/FrameRingPort.h"
#include "monitor/MonitorPort.h"
#include "platform/capture/CaptureDevice.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

class AviWriter;
class CaptureSystem;
class Clock;
class ErrorReport;
class FreeSpace;
class MessageService;
class TGlobal;
class RowWriter;
class QTimer;

// Monitoring and recording: the device and format lists, the capture size,
// the monitoring button and its start and stop sequences, the recording file
// with its row in avib, the rotation of the recording, and the work done on
// every captured frame (fetch, time stamp, append to the recording).
//
// The controller holds the state that the monitoring page shows (the page
// only mirrors it and forwards the user's actions): the device names and the
// selected device, the format lines, the capture size texts, the default-size
// box, the monitoring button's down state and caption, the indicator and the
// live picture. A failed write of the settings file is shown as a notice and
// changes nothing else. User-interface thread only. Errors of the capture layer while
// connecting or setting the size propagate to the caller; the other steps are
// guarded as noted at each.
class RecordingController final : public QObject, public MonitorPort {
    Q_OBJECT
public:
    // Lime while monitoring, red after a stop, orange while monitoring waits
    // for a camera that stopped sending frames.
    enum class Indicator { Lime, Red, Waiting };

    // Frames missing this long during monitoring count as a lost camera;
    // reconnection is tried at this interval until frames come again.
    static constexpr int kFrameTimeoutMs = 5000;
    static constexpr int kReconnectIntervalMs = 3000;
    // After a recording failed to write, a new file is tried this long after
    // and then at this interval, once the folder's file system has at least
    // kResumeFreeBytes free.
    static constexpr int kResumeRecordingMs = 3000;
    static constexpr quint64 kResumeFreeBytes = 16 * 1024 * 1024;

    RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture, AviWriter& writer,
                        const Clock& clock, MessageService& messages, ErrorReport& errors,
                        QObject* parent = nullptr);
    ~RecordingController() override;

    // State shown by the page.
    const QStringList& deviceNames() const { return m_deviceNames; }
    int deviceIndex() const { return m_deviceIndex; }
    const QStringList& formatLines() const { return m_formatLines; }
    QString widthText() const { return m_widthText; }
    QString heightText() const { return m_heightText; }
    bool defaultSize() const { return m_defaultSize; }
    bool monitoring() const { return m_monitoring; }
    QString caption() const { return m_caption; }
    Indicator indicator() const { return m_indicator; }
    const QImage& picture() const { return m_frame.image; }
    CaptureSystem& capture() { return m_capture; }

    void setFrameRing(FrameRingPort* ring) { m_ring = ring; }
    // The free space of the recording folder; without it a new file is
    // tried after a write failure whatever the space.
    void setFreeSpace(const FreeSpace* space) { m_freeSpace = space; }
    // Monitoring goes on without a recording file after a write failed (a
    // full disk); a new file begins when there is room again.
    bool recordingSuspended() const { return m_recordingSuspended; }
    // The pause of the rotation between closing one recording and starting
    // the next (1000 ms; tests shorten it).
    void setRotationPauseMs(int ms) { m_rotationPauseMs = ms; }
    QTimer* rotationTimer() const { return m_tjs; }
    // The once-a-second check that frames keep arriving while monitoring.
    QTimer* frameWatchTimer() const { return m_frameWatch; }
    // Monitoring is on but the camera sends nothing; reconnection runs.
    bool waitingForCamera() const { return m_waitingForCamera; }
    // Checks the arrival of frames: a lost camera closes the running
    // recording and is reconnected every few seconds; the first frame after
    // that starts a new recording.
    void checkFrameArrival();

    // The device: connect the chosen input (a connected one is kept), and
    // disconnect.
    void openDevice();
    void closeDevice();
    // The format lines of the chosen device; a running capture is listed
    // without being touched.
    void listFormats();
    // Chooses a device of the list (its name becomes the setting strdrive)
    // and lists its formats.
    void selectDevice(int index);
    // Reads the device names again; the recording device stays chosen.
    void refreshDevices();
    // A network camera's connection learned what its stream is: the format
    // list shows it.
    void streamsLearned();
    // Takes the maximum size of a format line as the capture size.
    void pickFormat(int row);
    // The default-size box: stored as strfbl, the settings file written.
    void setDefaultSize(bool checked);
    // A press of the monitoring button: turns its down state over, then
    // starts or stops as the new state says.
    void pressMonitoringButton();
    // The steps of the monitoring button for its present down state: the
    // capture size is stored, then monitoring starts or stops.
    void runMonitoringButton();
    // Rotation: close the running recording, pause, start a new one.
    void rotate();
    // Per captured frame: ring, fetch, time stamp, append to the recording.
    void onNewFrame();
    // Fetches the newest frame into the live picture (no stamp: the next
    // frame event draws it) and shows it; when the device has no frame newer
    // than the one on show, that one without its stamp. The alarm check
    // takes its pictures so.
    const QImage& takeSample();

    // MonitorPort
    void refillDevices() override;
    bool isMonitoring() const override { return m_monitoring; }
    void toggleMonitoring() override;
    void closeRecording() override;
    void setDefaultSizeBox(bool on) override;
    void setCaptureSizeTexts(const QString& width, const QString& height) override;

Q_SIGNALS:
    // The page's controls must show the state again.
    void stateChanged();
    // The live picture changed (new frame) or must be redrawn.
    void pictureChanged();

private:
    void saveSettings();
    void commonSteps();
    void startSteps();
    void stopSteps();
    void closeRowsAndFile();
    void rotationResume();
    void beginRecording(bool resuming = false);
    void forgetRow(const QString& path);
    void finishRecordingFile(bool afterFailure);
    void recordingFailed(const QString& error);
    void suspendRecording();
    bool roomToRecord() const;
    QString recordingCodec();
    void connectAndRun();
    void cameraLost();
    void tryReconnect();
    void cameraBack();

    TGlobal& m_global;
    RowWriter& m_rows;
    CaptureSystem& m_capture;
    AviWriter& m_writer;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    FrameRingPort* m_ring = nullptr;
    const FreeSpace* m_freeSpace = nullptr;
    QString m_recordingPath;           // the file of the running recording
    bool m_recordingSuspended = false; // a write failed; a new file follows
    QDateTime m_resumeRecordingAt;
    QTimer* m_tjs;
    QTimer* m_frameWatch;
    int m_rotationPauseMs = 1000;
    int m_runInput = -1;         // the input this monitoring run records
    QDateTime m_lastFrameAt;     // newest frame (or start, or reconnection)
    QDateTime m_nextReconnectAt; // while waiting for the camera
    bool m_waitingForCamera = false;

    QStringList m_deviceNames;
    int m_deviceIndex = -1;
    QStringList m_formatLines;
    QString m_widthText = QStringLiteral("640");
    QString m_heightText = QStringLiteral("480");
    bool m_defaultSize = true;
    bool m_monitoring = false;
    QString m_caption = QStringLiteral("开始监控");
    Indicator m_indicator = Indicator::Lime;
    CapturedFrame m_frame;
    bool m_frameStamped = false; // m_frame carries the date-time stamp
    QImage m_underStamp;         // what the stamp covers, as it was
    bool m_frameEventSeen = false;
    qint64 m_lastFrameEventTs = 0;
};
