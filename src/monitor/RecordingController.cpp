#include "monitor/RecordingController.h"

#include "monitor/FrameStamp.h"
#include "platform/avi/AviWriter.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/MessageService.h"
#include "platform/filesystem/FreeSpace.h"
#include "settings/CodecName.h"
#include "settings/SettingsWriter.h"
#include "settings/TGlobal.h"
#include "store/Recordings.h"
#include "store/RowWriter.h"

#include <QFileInfo>
#include <QTimer>

namespace {
constexpr int kDefaultCaptureWidth = 320;
constexpr int kDefaultCaptureHeight = 240;
constexpr int kRotationMs = 2600000; // 43 min 20 s

bool isInteger(const QString& s) {
    bool ok = false;
    s.toInt(&ok);
    return ok;
}
} // namespace

RecordingController::RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture,
                                         AviWriter& writer, const Clock& clock,
                                         MessageService& messages, ErrorReport& errors,
                                         QObject* parent)
    : QObject(parent), m_global(global), m_rows(rows), m_capture(capture), m_writer(writer),
      m_clock(clock), m_messages(messages), m_errors(errors), m_tjs(new QTimer(this)),
      m_frameWatch(new QTimer(this)) {
    connect(&m_capture, &CaptureSystem::newFrame, this, &RecordingController::onNewFrame);
    // The rotation runs from creation for the whole run; it is not stopped
    // during its own tick, and an error in it goes to the error report.
    m_tjs->setObjectName(QStringLiteral("tjs"));
    m_tjs->setInterval(kRotationMs);
    connect(m_tjs, &QTimer::timeout, this,
            [this] { runGuarded(QStringLiteral("tjsTimer"), m_errors, [this] { rotate(); }); });
    m_tjs->start();

    m_frameWatch->setObjectName(QStringLiteral("frameWatch"));
    m_frameWatch->setInterval(1000);
    connectGuardedTick(*m_frameWatch, QStringLiteral("frame watch"), m_errors,
                       [this] { checkFrameArrival(); });
    m_frameWatch->start();
}

RecordingController::~RecordingController() {
    // A recording still open at the end is finished properly.
    if (m_writer.isOpen())
        runGuarded(QStringLiteral("close AVI"), m_errors, [this] { m_writer.close(); });
}

void RecordingController::saveSettings() {
    if (const auto failure = writeSettings(m_global))
        m_messages.showNotice(*failure, MessageService::Icon::Error);
}

// ------------------------------------------------------------ devices

void RecordingController::openDevice() {
    if (m_capture.connected())
        return;
    m_capture.setVideoInput(m_deviceIndex);
    m_capture.setFrameGrabbing(true);
    m_capture.connectDevice();
}

void RecordingController::closeDevice() {
    m_capture.disconnectDevice();
}

void RecordingController::listFormats() {
    m_formatLines.clear();
    // A running capture is never touched: the recorder must not stop behind
    // the user's back because the window was activated or another device
    // was chosen. Another device is opened for the moment of the listing; a
    // network camera lists what is known of its stream without connecting.
    for (const VideoFormat& f : m_capture.formatsOfInput(m_deviceIndex))
        m_formatLines << f.line();
    Q_EMIT stateChanged();
}

void RecordingController::selectDevice(int index) {
    m_deviceIndex = index;
    const QString text = m_deviceNames.value(index);
    if (!text.isEmpty())
        m_global.strdrive = text;
    listFormats();
}

void RecordingController::refreshDevices() {
    m_deviceNames = m_capture.videoInputNames();
    // The list shows a device after a refresh: the one that records, else
    // the first (a list with nothing chosen looks empty to the user).
    const int running = m_capture.connectedInput();
    if (running >= 0)
        m_runInput = running;
    m_deviceIndex = running >= 0 ? running : (m_deviceNames.isEmpty() ? -1 : 0);
    Q_EMIT stateChanged();
}

void RecordingController::streamsLearned() {
    if (m_deviceIndex >= 0)
        listFormats();
}

void RecordingController::refillDevices() {
    m_deviceNames = m_capture.videoInputNames();
    // The device that records stays chosen; else the one chosen last (its
    // name is kept in the settings, so a network camera after a webcam is
    // chosen again after a restart); else the first.
    const int running = m_capture.connectedInput();
    const int chosen = static_cast<int>(m_deviceNames.indexOf(m_global.strdrive));
    m_deviceIndex = running >= 0              ? running
                    : chosen >= 0             ? chosen
                    : m_deviceNames.isEmpty() ? -1
                                              : 0;
    Q_EMIT stateChanged();
    listFormats();
}

void RecordingController::pickFormat(int row) {
    const QString line = m_formatLines.value(row);
    const int to = line.indexOf(QStringLiteral("to"));
    if (to < 0)
        return;
    // The maximum size follows "to" and one more character: "640x480".
    const QString size = line.mid(to + 3).trimmed();
    const int x = size.indexOf(QLatin1Char('x'));
    if (x < 0)
        return;
    m_widthText = size.left(x).trimmed();
    m_heightText = size.mid(x + 1).trimmed();
    Q_EMIT stateChanged();
}

void RecordingController::setDefaultSize(bool checked) {
    m_defaultSize = checked;
    m_global.strfbl = checked ? QStringLiteral("1") : QStringLiteral("0");
    Q_EMIT stateChanged();
    saveSettings();
}

void RecordingController::setDefaultSizeBox(bool on) {
    if (on != m_defaultSize)
        setDefaultSize(on);
}

void RecordingController::setCaptureSizeTexts(const QString& width, const QString& height) {
    m_widthText = width;
    m_heightText = height;
    Q_EMIT stateChanged();
}

// ------------------------------------------------------------ monitoring

void RecordingController::pressMonitoringButton() {
    m_monitoring = !m_monitoring;
    runMonitoringButton();
}

void RecordingController::toggleMonitoring() {
    pressMonitoringButton();
}

void RecordingController::runMonitoringButton() {
    commonSteps();
    if (m_monitoring)
        startSteps();
    else
        stopSteps();
    Q_EMIT stateChanged();
}

void RecordingController::commonSteps() {
    m_global.strfbl = m_defaultSize ? QStringLiteral("1") : QStringLiteral("0");
    if (m_widthText.isEmpty() || !isInteger(m_widthText) || !isInteger(m_heightText)) {
        m_widthText = QStringLiteral("640");
        m_heightText = QStringLiteral("480");
    }
    if (m_defaultSize) {
        m_widthText = QStringLiteral("0");
        m_heightText = QStringLiteral("0");
    }
    m_global.strw1 = m_widthText;
    m_global.strh1 = m_heightText;
    saveSettings();
}

void RecordingController::startSteps() {
    m_caption = QStringLiteral("停止监控");
    m_indicator = Indicator::Lime;
    m_waitingForCamera = false;
    m_runInput = m_deviceIndex;
    beginRecording();
    connectAndRun();
    Q_EMIT pictureChanged();
}

void RecordingController::beginRecording(bool resuming) {
    const QDateTime now = m_clock.now();
    const QString name = now.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi");
    const QString path = m_global.strzxylj + QLatin1Char('/') + name;

    // Without its row the recording would still be made; a database error is
    // reported and the start goes on. A database that cannot take the row
    // now gets it later.
    runGuarded(QStringLiteral("insert into avib"), m_errors, [&] {
        m_rows.write(QStringLiteral("insert into avib"), [now, name, path](Tdbhouse& db) {
            store::insertRecording(db, now, name, path);
        });
    });

    try {
        if (m_global.strgs.isEmpty())
            m_global.strgs = QStringLiteral("msvc");
        if (TGlobal::isOn(m_global.strsfbcsp)) {
            m_writer.create(path, recordingCodec());
            m_recordingPath = path;
        }
    } catch (const std::exception& e) {
        // The file never came into being: its row goes too.
        forgetRow(path);
        if (resuming) {
            // After a write failure the file system may still be full; the
            // next try comes in a few seconds.
            m_errors.report(QStringLiteral("append frame"), QString::fromUtf8(e.what()));
            suspendRecording();
            return;
        }
        // Monitoring goes on without a file; the notice holds nothing back.
        m_messages.showNotice(QStringLiteral("系统对电脑环境进行了初始化，请退出软件再进入"));
        m_global.strzxylj.clear();
        saveSettings();
    }
}

void RecordingController::forgetRow(const QString& path) {
    runGuarded(QStringLiteral("delete from avib"), m_errors, [&] {
        m_rows.write(QStringLiteral("delete from avib"),
                     [path](Tdbhouse& db) { store::deleteRecordingsAt(db, path); });
    });
}

void RecordingController::finishRecordingFile(bool afterFailure) {
    if (TGlobal::isOn(m_global.strsfbcsp) || m_writer.isOpen())
        runGuarded(QStringLiteral("close AVI"), m_errors, [this] { m_writer.close(); });
    runGuarded(QStringLiteral("update avib"), m_errors, [this] {
        m_rows.write(QStringLiteral("update avib"),
                     [](Tdbhouse& db) { store::finishOpenRecordings(db); });
    });
    // A recording that failed before its first frame leaves no file (the
    // writer removes it), nor a row naming it: on a full disk every new try
    // would leave one.
    if (afterFailure && !m_recordingPath.isEmpty() && !QFileInfo::exists(m_recordingPath))
        forgetRow(m_recordingPath);
    m_recordingPath.clear();
}

void RecordingController::suspendRecording() {
    m_recordingSuspended = true;
    m_resumeRecordingAt = m_clock.now().addMSecs(kResumeRecordingMs);
}

bool RecordingController::roomToRecord() const {
    if (!m_freeSpace)
        return true;
    const std::optional<quint64> free = m_freeSpace->freeBytes(m_global.strzxylj);
    // Space that cannot be measured is never taken for a full disk.
    return !free || *free >= kResumeFreeBytes;
}

void RecordingController::recordingFailed(const QString& error) {
    // The report counts each failure on one line. What reached the file is
    // kept: it is closed with its index when the muxer can still write it
    // (else the start-up repair rebuilds it) and its row finished. The
    // camera and the live picture go on; a new file begins when there is
    // room again.
    m_errors.report(QStringLiteral("append frame"), error);
    finishRecordingFile(true);
    suspendRecording();
    Q_EMIT stateChanged();
}

QString RecordingController::recordingCodec() {
    // An unknown name records with the default codec rather than not at
    // all, and the report says so once.
    const CodecChoice choice = codecOf(m_global.strgs);
    if (!choice.known)
        m_errors.report(
            QStringLiteral("strgs"),
            QStringLiteral("unknown codec \"%1\": recording with msvc").arg(m_global.strgs));
    return codecName(choice.codec);
}

void RecordingController::connectAndRun() {
    m_lastFrameAt = m_clock.now();
    if (!m_capture.connected()) {
        m_capture.setVideoInput(m_runInput);
        m_capture.setFrameGrabbing(true);
        m_capture.connectDevice();
    }
    const int w = m_widthText.toInt();
    const int h = m_heightText.toInt();
    m_capture.setCurrentVideoFormat(w == 0 ? kDefaultCaptureWidth : w,
                                    h == 0 ? kDefaultCaptureHeight : h);
    m_capture.run();
}

void RecordingController::stopSteps() {
    m_indicator = Indicator::Red;
    m_waitingForCamera = false;
    m_caption = QStringLiteral("开始监控");
    closeRowsAndFile();
    Q_EMIT pictureChanged();
}

void RecordingController::closeRecording() {
    closeRowsAndFile();
}

void RecordingController::closeRowsAndFile() {
    // Each step runs whatever the one before did: a failed update must not
    // keep the camera running or the file open.
    m_recordingSuspended = false;
    runGuarded(QStringLiteral("CloseVideoDevice"), m_errors, [this] { closeDevice(); });
    finishRecordingFile(false);
}

// ------------------------------------------------------------ rotation

void RecordingController::rotate() {
    if (m_monitoring) {
        m_monitoring = false;
        closeRecording();
        Q_EMIT stateChanged();
    }
    // The pause keeps consecutive files apart by name; the window stays
    // responsive while it lasts.
    QTimer::singleShot(m_rotationPauseMs, this, [this] {
        runGuarded(QStringLiteral("tjsTimer"), m_errors, [this] { rotationResume(); });
    });
}

void RecordingController::rotationResume() {
    if (m_monitoring)
        return; // the user started monitoring during the pause
    m_monitoring = true;
    runMonitoringButton();
}

// ------------------------------------------------------------ frames

const QImage& RecordingController::takeSample() {
    CapturedFrame fresh;
    if (m_capture.getSample(fresh)) {
        m_frame = std::move(fresh);
        m_frameStamped = false;
    } else if (m_frameStamped) {
        // The newest frame is the one on show, already stamped: the sample
        // is that picture without the stamp.
        removeFrameStamp(m_frame.image, m_underStamp);
        m_frameStamped = false;
    }
    Q_EMIT pictureChanged();
    return m_frame.image;
}

void RecordingController::onNewFrame() {
    if (m_ring && TGlobal::isOn(m_global.strjp)) {
        try {
            m_ring->feed(m_frame.image);
        } catch (...) {
            // The ring is a convenience; the frame goes on without it.
        }
    }

    // The frame is taken over whole, so the stamp is drawn on its pixels
    // without a copy of the picture.
    const QDateTime now = m_clock.now();
    CapturedFrame fresh;
    bool isNew = false;
    if (m_capture.takeSample(fresh)) {
        // Several frame events may find the same newest frame (and the alarm
        // check may have fetched it in between); it is recorded once.
        isNew = !m_frameEventSeen || fresh.timestampUs != m_lastFrameEventTs;
        m_frameEventSeen = true;
        m_lastFrameEventTs = fresh.timestampUs;
        m_frame = std::move(fresh);
        m_frameStamped = false;
        m_lastFrameAt = now;
        if (isNew && m_waitingForCamera && m_monitoring)
            cameraBack();
    }

    if (!m_frameStamped) {
        m_underStamp = drawFrameStamp(m_frame.image, frameStampText(now));
        m_frameStamped = true;
    }

    if (isNew && m_monitoring && TGlobal::isOn(m_global.strsfbcsp) && m_writer.isOpen()) {
        // A recording that fails (a full disk) must not fail silently, nor
        // stay broken until the next rotation.
        try {
            m_writer.append(m_frame);
        } catch (const std::exception& e) {
            recordingFailed(QString::fromUtf8(e.what()));
        }
    }
    Q_EMIT pictureChanged();
}

// ------------------------------------------------------------ lost camera

void RecordingController::checkFrameArrival() {
    if (!m_monitoring) {
        m_waitingForCamera = false;
        return;
    }
    const QDateTime now = m_clock.now();
    if (m_recordingSuspended && !m_waitingForCamera && now >= m_resumeRecordingAt) {
        if (roomToRecord()) {
            m_recordingSuspended = false;
            beginRecording(true);
            Q_EMIT stateChanged();
        } else {
            m_resumeRecordingAt = now.addMSecs(kResumeRecordingMs);
        }
    }
    if (!m_waitingForCamera) {
        if (m_lastFrameAt.isValid() && m_lastFrameAt.msecsTo(now) >= kFrameTimeoutMs)
            cameraLost();
        return;
    }
    if (!m_nextReconnectAt.isValid() || now >= m_nextReconnectAt)
        tryReconnect();
}

void RecordingController::cameraLost() {
    m_waitingForCamera = true;
    m_indicator = Indicator::Waiting;
    // One line in the report however often it happens (the report counts).
    m_errors.report(QStringLiteral("camera"),
                    QStringLiteral("摄像头 %1 秒没有送出画面，录像文件已关闭，正在重新连接")
                        .arg(kFrameTimeoutMs / 1000));
    // What was recorded is kept: the row is finished and the file closed
    // with its index, as a stop does; the button stays down. A camera that
    // connects again by itself stays open and goes on trying.
    if (m_capture.connectedReconnectsItself()) {
        m_recordingSuspended = false;
        finishRecordingFile(false);
    } else {
        closeRowsAndFile();
    }
    m_nextReconnectAt = m_clock.now().addMSecs(kReconnectIntervalMs);
    Q_EMIT stateChanged();
    Q_EMIT pictureChanged();
}

void RecordingController::tryReconnect() {
    m_nextReconnectAt = m_clock.now().addMSecs(kReconnectIntervalMs);
    // A network camera connects again by itself, waiting longer after each
    // failure; opening it afresh here would only cut its attempts short.
    if (m_capture.connectedReconnectsItself())
        return;
    // A device that was connected but sent nothing since the last try is
    // opened afresh.
    runGuarded(QStringLiteral("CloseVideoDevice"), m_errors, [this] { closeDevice(); });
    try {
        connectAndRun();
    } catch (const std::exception&) {
        // Still gone (unplugged): the next try comes in a few seconds. The
        // loss itself is already in the report.
        runGuarded(QStringLiteral("CloseVideoDevice"), m_errors, [this] { closeDevice(); });
    }
}

void RecordingController::cameraBack() {
    m_waitingForCamera = false;
    m_nextReconnectAt = {};
    m_indicator = Indicator::Lime;
    // Recording continues in a new file with its own row.
    beginRecording();
    Q_EMIT stateChanged();
}
