#pragma once

#include "monitor/FrameRingPort.h"
#include "platform/capture/CaptureChannel.h"

#include <QDateTime>
#include <QObject>
#include <memory>

class AviWriter;
class Clock;
class ErrorReport;
class FreeSpace;
class MessageService;
class TGlobal;
class RowWriter;
class QTimer;

// The folder of a camera's recordings under the recording folder: the
// camera's name with every character a file name cannot hold (on this
// system or a Windows one the files may be copied to) replaced by '_'.
QString cameraFolderName(const QString& cameraName);

// One camera's monitoring and recording: its capture (CaptureChannel), its
// monitoring state with the button's caption and the mark, its recording
// file with its row in avib (which names the camera), the rotation of the
// recording, the work done on every captured frame (fetch, time stamp,
// append to the recording, the frame ring) or, for a camera whose stream is
// kept as it comes, on every packet of that stream (the recording takes the
// packets; the frames only feed the live picture, the ring and the alarm
// check, and a rotation switches files without disconnecting the camera), the watch over its frames
// (a lost camera is reported once and connected again; the first frame after that starts a new
// recording) and a full disk (the recording is closed and a new one begins when there is room).
//
// Each camera records into a folder of its own under the recording folder
// (cameraFolderName). Cameras are independent: one camera's loss, failure or
// rotation touches no other. User-interface thread only. Errors of the
// capture layer while connecting or setting the size propagate to the
// caller; the other steps are guarded as noted at each.
class CameraRecorder final : public QObject {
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

    // `writer` is the camera's own (it may be shared only when one camera
    // records at a time, as tests do).
    CameraRecorder(QString name, TGlobal& global, RowWriter& rows, AviWriter& writer,
                   const Clock& clock, MessageService& messages, ErrorReport& errors,
                   QObject* parent = nullptr);
    ~CameraRecorder() override;

    QString name() const { return m_name; }
    // The device this camera runs: set before a start, kept across
    // rotations and reconnections.
    void setDevice(std::shared_ptr<CaptureDevice> device) { m_device = std::move(device); }
    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }
    CaptureChannel& channel() { return m_channel; }
    // The capture size of the next start; 0 for the program's default.
    void setCaptureSize(int width, int height);
    // Whether the next start asks the device for its own compressed frames
    // (CaptureDevice::setKeepStream).
    void setKeepStream(bool keep) { m_keepStream = keep; }
    // The folder of this camera's recordings.
    QString recordingFolder() const;

    void setFrameRing(FrameRingPort* ring) { m_ring = ring; }
    // The free space of the recording folder; without it a new file is
    // tried after a write failure whatever the space.
    void setFreeSpace(const FreeSpace* space) { m_freeSpace = space; }
    // The pause of the rotation between closing one recording and starting
    // the next (1000 ms; tests shorten it).
    void setRotationPauseMs(int ms) { m_rotationPauseMs = ms; }

    bool monitoring() const { return m_monitoring; }
    QString caption() const { return m_caption; }
    Indicator indicator() const { return m_indicator; }
    const QImage& picture() const { return m_frame.image; }
    // Monitoring goes on without a recording file after a write failed (a
    // full disk); a new file begins when there is room again.
    bool recordingSuspended() const { return m_recordingSuspended; }
    // Monitoring is on but the camera sends nothing; reconnection runs.
    bool waitingForCamera() const { return m_waitingForCamera; }
    QTimer* rotationTimer() const { return m_tjs; }
    // The once-a-second check that frames keep arriving while monitoring.
    QTimer* frameWatchTimer() const { return m_frameWatch; }

    // Starts (on) or stops (off) monitoring: the start enters the row and
    // creates the file, connects the device and runs it; the stop finishes
    // the camera's open rows, disconnects it and closes the file.
    void setMonitoring(bool on);
    // Close the running recording: mark it finished, disconnect the camera,
    // close the AVI file. The monitoring state stays as it is.
    void closeRecording();
    // Rotation: close the running recording, pause, start a new one.
    void rotate();
    // Checks the arrival of frames and a suspended recording.
    void checkFrameArrival();
    // Per captured frame: ring, fetch, time stamp, append to the recording
    // (unless the recording keeps the camera's own stream).
    void onNewFrame();
    // The camera's own packets, for a recording that keeps its stream as it
    // comes: handed to the writer in order.
    void onNewPackets();
    // Fetches the newest frame into the live picture (no stamp: the next
    // frame event draws it) and shows it; when the device has no frame newer
    // than the one on show, that one without its stamp. The alarm check
    // takes its pictures so.
    const QImage& takeSample();
    // An alarm snapshot of this camera was just taken: the alarm mark shows
    // for kAlarmMarkMs.
    void noteAlarm();
    bool alarmMarked() const { return m_alarmMarked; }
    static constexpr int kAlarmMarkMs = 3000;

Q_SIGNALS:
    // The state shown (caption, mark, monitoring) changed.
    void stateChanged();
    // The live picture changed (new frame) or must be redrawn.
    void pictureChanged();

private:
    void startSteps();
    void stopSteps();
    void closeRowsAndFile();
    void rotationResume();
    void beginRecording(bool resuming = false);
    void forgetRow(const QString& path);
    void finishRecordingFile();
    void recordingFailed(const QString& error);
    void suspendRecording();
    bool roomToRecord() const;
    QString recordingCodec();
    void connectAndRun();
    void cameraLost();
    void tryReconnect();
    void cameraBack();
    void saveSettings();
    void reportPassthroughRefusal();

    const QString m_name;
    TGlobal& m_global;
    RowWriter& m_rows;
    AviWriter& m_writer;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    CaptureChannel m_channel;
    std::shared_ptr<CaptureDevice> m_device;
    int m_width = 0;
    int m_height = 0;
    bool m_keepStream = false;
    FrameRingPort* m_ring = nullptr;
    const FreeSpace* m_freeSpace = nullptr;
    QString m_recordingPath;           // the file of the running recording
    bool m_recordingSuspended = false; // a write failed; a new file follows
    QDateTime m_resumeRecordingAt;
    QTimer* m_tjs;
    QTimer* m_frameWatch;
    int m_rotationPauseMs = 1000;
    QDateTime m_lastFrameAt;     // newest frame (or start, or reconnection)
    QDateTime m_nextReconnectAt; // while waiting for the camera
    bool m_waitingForCamera = false;
    bool m_alarmMarked = false;
    QTimer* m_alarmMark;

    bool m_monitoring = false;
    QString m_caption = QStringLiteral("开始监控");
    Indicator m_indicator = Indicator::Lime;
    CapturedFrame m_frame;
    bool m_frameStamped = false;          // m_frame carries the date-time stamp
    QImage m_underStamp;                  // what the stamp covers, as it was
    bool m_packetsSeen = false;           // the camera hands over its stream's packets
    QDateTime m_lastPacketAt;             // the newest of them
    bool m_recordingHoldsPackets = false; // the open recording keeps the camera's stream
    QString m_reportedRefusal;
    QString m_reportedSecondProblem;
    bool m_frameEventSeen = false;
    qint64 m_lastFrameEventTs = 0;
};
