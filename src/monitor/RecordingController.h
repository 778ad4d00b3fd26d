#pragma once

#include "monitor/CameraRecorder.h"
#include "monitor/MonitorPort.h"
#include "platform/capture/CaptureDevice.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class AviWriter;
class CaptureSystem;
class Clock;
class ErrorReport;
class FreeSpace;
class MessageService;
class TGlobal;
class RowWriter;
class QTimer;

// The monitoring page's controller: the device list and the chosen device,
// its format lines, the capture size, the default-size box, and one
// CameraRecorder per camera that has been monitored, each with its own
// capture, recording, rotation and watch. Choosing a device shows its
// picture and its own monitoring state; the monitoring button starts and
// stops the chosen camera only, and starting one camera stops no other.
//
// Which cameras are monitored is kept (by name) in the settings file,
// section [monitoring]; the automatic start starts all of them, and a
// camera that is missing then is waited for (the device list is read again
// every few seconds) and started when it appears, with one line in the
// error report.
//
// The page only mirrors this state and forwards the user's actions; the
// accessors of the chosen camera (monitoring(), caption(), picture(), ...)
// speak for the recorder of the chosen device. User-interface thread only.
// Errors of the capture layer while connecting or setting the size
// propagate to the caller; the other steps are guarded as noted at each.
class RecordingController final : public QObject, public MonitorPort {
    Q_OBJECT
public:
    using Indicator = CameraRecorder::Indicator;
    // Makes the AVI writer of a camera.
    using WriterFactory = std::function<std::unique_ptr<AviWriter>()>;

    static constexpr int kFrameTimeoutMs = CameraRecorder::kFrameTimeoutMs;
    static constexpr int kReconnectIntervalMs = CameraRecorder::kReconnectIntervalMs;
    static constexpr int kResumeRecordingMs = CameraRecorder::kResumeRecordingMs;
    static constexpr quint64 kResumeFreeBytes = CameraRecorder::kResumeFreeBytes;
    // How often cameras waited for at the automatic start are looked for.
    static constexpr int kWaitForCamerasMs = 3000;

    RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture,
                        WriterFactory writers, const Clock& clock, MessageService& messages,
                        ErrorReport& errors, QObject* parent = nullptr);
    // Every camera writes through this one writer: for one camera at a time
    // (tests, benchmarks).
    RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture, AviWriter& writer,
                        const Clock& clock, MessageService& messages, ErrorReport& errors,
                        QObject* parent = nullptr);
    ~RecordingController() override;

    // State shown by the page.
    const QStringList& deviceNames() const { return m_deviceNames; }
    int deviceIndex() const { return m_deviceIndex; }
    QString deviceName() const { return m_deviceNames.value(m_deviceIndex); }
    const QStringList& formatLines() const { return m_formatLines; }
    QString widthText() const { return m_widthText; }
    QString heightText() const { return m_heightText; }
    bool defaultSize() const { return m_defaultSize; }
    // The chosen camera's state (stopped and empty when it never ran).
    bool monitoring() const;
    QString caption() const;
    Indicator indicator() const;
    const QImage& picture() const;
    bool recordingSuspended() const;
    bool waitingForCamera() const;

    // The cameras that have run this session, in the order they first ran.
    std::vector<CameraRecorder*> cameras() const;
    // Those monitoring now.
    std::vector<CameraRecorder*> monitoredCameras() const;
    // The recorder of a camera by name (null when it never ran) and of the
    // chosen device (made on first use; null without a device).
    CameraRecorder* camera(const QString& name) const;
    CameraRecorder* chosenCamera();

    void setFreeSpace(const FreeSpace* space);
    void setRotationPauseMs(int ms);
    // The rotation interval of every camera (the user-level tests shorten it).
    void setRotationIntervalMs(int ms);

    // The device: connect and disconnect the chosen one (as the monitoring
    // button does, without its other steps).
    void openDevice();
    void closeDevice();
    // The format lines of the chosen device; a running capture is listed
    // without being touched.
    void listFormats();
    // Chooses a device of the list (its name becomes the setting strdrive)
    // and lists its formats.
    void selectDevice(int index);
    // Reads the device names again; the chosen device stays chosen.
    void refreshDevices();
    // A network camera's connection learned what its stream is: the format
    // list shows it.
    void streamsLearned();
    // Takes the maximum size of a format line as the capture size.
    void pickFormat(int row);
    // The default-size box: stored as strfbl, the settings file written.
    void setDefaultSize(bool checked);
    // A press of the monitoring button: turns the chosen camera's monitoring
    // over (the capture size is stored first); the cameras monitored are
    // kept in the settings file.
    void pressMonitoringButton();
    // Rotation of the chosen camera (each camera's own timer runs it too).
    void rotate();
    // Checks the arrival of frames of every camera.
    void checkFrameArrival();
    // The chosen camera's newest frame, as CameraRecorder::takeSample.
    const QImage& takeSample();

    // MonitorPort. A refill also starts again, with their new settings, the
    // running cameras the user changed.
    void refillDevices() override;
    bool isMonitoring() const override;
    void toggleMonitoring() override;
    void closeRecording() override;
    void setDefaultSizeBox(bool on) override;
    void setCaptureSizeTexts(const QString& width, const QString& height) override;

    // "录像方式" of a camera of the PC: keep its own Motion-JPEG frames as they
    // come instead of re-compressing (network cameras have it in their own
    // settings). Offered when the chosen device is a camera of the PC that
    // lists a Motion-JPEG format; kept (by name) in the settings file, section
    // [recording]. A change applies to a running camera at once: its
    // recording goes on in a new file.
    bool keepStreamOffered() const;
    bool keepStream() const;
    void setKeepStream(bool keep);
    QStringList keptStreams() const;

    // The cameras kept as monitored in the settings file.
    QStringList rememberedCameras() const;
    // The cameras the automatic start still waits for.
    QStringList awaitedCameras() const { return m_awaited; }
    // Looks for the cameras waited for (its timer does so every few seconds).
    void lookForAwaitedCameras();

Q_SIGNALS:
    // The page's controls must show the state again.
    void stateChanged();
    // The chosen camera's live picture changed (new frame) or must be redrawn.
    void pictureChanged();
    // A camera got its recorder (the first time it is monitored); the
    // program gives it its alarm check and its frame ring.
    void cameraAdded(CameraRecorder* camera);
    // A camera started or stopped, or its marks changed (the grid follows).
    void camerasChanged();

private:
    void restartChangedCameras();
    void saveSettings();
    void commonSteps();
    // The recorder of device `index` of the list, made when needed.
    CameraRecorder* recorderFor(int index);
    void startCamera(CameraRecorder& camera);
    void rememberMonitored();

    TGlobal& m_global;
    RowWriter& m_rows;
    CaptureSystem& m_capture;
    WriterFactory m_makeWriter;
    AviWriter* m_sharedWriter = nullptr;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    const FreeSpace* m_freeSpace = nullptr;
    int m_rotationPauseMs = 1000;
    int m_rotationIntervalMs = 0; // 0: the recorders' own

    struct Camera {
        std::unique_ptr<AviWriter> writer; // null with the shared writer
        std::unique_ptr<CameraRecorder> recorder;
    };
    std::map<QString, Camera> m_cameras;
    std::vector<CameraRecorder*> m_order;

    QStringList m_awaited;
    QTimer* m_awaitTimer;

    QStringList m_deviceNames;
    int m_deviceIndex = -1;
    QStringList m_formatLines;
    QString m_widthText = QStringLiteral("640");
    QString m_heightText = QStringLiteral("480");
    bool m_defaultSize = true;
    QImage m_noPicture;
};
