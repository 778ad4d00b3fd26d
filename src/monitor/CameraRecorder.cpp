#include "monitor/CameraRecorder.h"

#include "monitor/FrameStamp.h"
#include "platform/avi/AviWriter.h"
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

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {
constexpr int kDefaultCaptureWidth = 320;
constexpr int kDefaultCaptureHeight = 240;
constexpr int kRotationMs = 2600000; // 43 min 20 s
} // namespace

QString cameraFolderName(const QString& cameraName) {
    QString name;
    for (const QChar c : cameraName) {
        const bool bad = c.category() == QChar::Other_Control || c == QLatin1Char('/') ||
                         c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
                         c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
                         c == QLatin1Char('>') || c == QLatin1Char('|');
        name += bad ? QLatin1Char('_') : c;
    }
    // No blank or dot at the ends (Windows drops them), never "." or "..".
    while (!name.isEmpty() && (name.front().isSpace() || name.front() == QLatin1Char('.')))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back().isSpace() || name.back() == QLatin1Char('.')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("_") : name;
}

CameraRecorder::CameraRecorder(QString name, TGlobal& global, RowWriter& rows, AviWriter& writer,
                               const Clock& clock, MessageService& messages, ErrorReport& errors,
                               QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_global(global), m_rows(rows), m_writer(writer),
      m_clock(clock), m_messages(messages), m_errors(errors), m_tjs(new QTimer(this)),
      m_frameWatch(new QTimer(this)), m_alarmMark(new QTimer(this)) {
    m_alarmMark->setSingleShot(true);
    m_alarmMark->setInterval(kAlarmMarkMs);
    connect(m_alarmMark, &QTimer::timeout, this, [this] {
        m_alarmMarked = false;
        Q_EMIT stateChanged();
    });
    connect(&m_channel, &CaptureChannel::newFrame, this, &CameraRecorder::onNewFrame);
    connect(&m_channel, &CaptureChannel::newPackets, this, &CameraRecorder::onNewPackets);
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

CameraRecorder::~CameraRecorder() {
    // A recording still open at the end is finished properly.
    if (m_writer.isOpen())
        runGuarded(QStringLiteral("close AVI"), m_errors, [this] { m_writer.close(); });
}

void CameraRecorder::saveSettings() {
    if (const auto failure = writeSettings(m_global))
        m_messages.showNotice(*failure, MessageService::Icon::Error);
}

void CameraRecorder::setCaptureSize(int width, int height) {
    m_width = width;
    m_height = height;
}

QString CameraRecorder::recordingFolder() const {
    return m_global.strzxylj + QLatin1Char('/') + cameraFolderName(m_name);
}

// ------------------------------------------------------------ monitoring

void CameraRecorder::setMonitoring(bool on) {
    m_monitoring = on;
    if (on)
        startSteps();
    else
        stopSteps();
    Q_EMIT stateChanged();
}

void CameraRecorder::startSteps() {
    m_caption = QStringLiteral("停止监控");
    m_indicator = Indicator::Lime;
    m_waitingForCamera = false;
    m_packetsSeen = false;
    beginRecording();
    connectAndRun();
    Q_EMIT pictureChanged();
}

void CameraRecorder::beginRecording(bool resuming) {
    const QDateTime now = m_clock.now();
    const QString name = now.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi");
    const QString folder = recordingFolder();
    const QString path = folder + QLatin1Char('/') + name;

    // Without its row the recording would still be made; a database error is
    // reported and the start goes on. A database that cannot take the row
    // now gets it later.
    runGuarded(QStringLiteral("insert into avib"), m_errors, [&] {
        m_rows.write(QStringLiteral("insert into avib"),
                     [now, name, path, camera = m_name](Tdbhouse& db) {
                         store::insertRecording(db, now, name, path, camera);
                     });
    });

    try {
        if (m_global.strgs.isEmpty())
            m_global.strgs = QStringLiteral("msvc");
        if (TGlobal::isOn(m_global.strsfbcsp)) {
            // The camera's folder, one level under the recording folder
            // (which the program makes at start).
            if (QFileInfo(m_global.strzxylj).isDir())
                QDir(m_global.strzxylj).mkdir(cameraFolderName(m_name));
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

void CameraRecorder::forgetRow(const QString& path) {
    runGuarded(QStringLiteral("delete from avib"), m_errors, [&] {
        m_rows.write(QStringLiteral("delete from avib"),
                     [path](Tdbhouse& db) { store::deleteRecordingsAt(db, path); });
    });
}

void CameraRecorder::finishRecordingFile() {
    if (TGlobal::isOn(m_global.strsfbcsp) || m_writer.isOpen())
        runGuarded(QStringLiteral("close AVI"), m_errors, [this] { m_writer.close(); });
    // This camera's open rows; another camera's recording goes on.
    runGuarded(QStringLiteral("update avib"), m_errors, [this] {
        m_rows.write(QStringLiteral("update avib"), [camera = m_name](Tdbhouse& db) {
            store::finishOpenRecordingsOf(db, camera);
        });
    });
    // A recording that ended before its first frame leaves no file (the
    // writer removes it), nor a row naming it: on a full disk every new try
    // would leave one, and a stop just after a rotation, before the camera
    // sent anything, another.
    if (!m_recordingPath.isEmpty() && !QFileInfo::exists(m_recordingPath))
        forgetRow(m_recordingPath);
    m_recordingPath.clear();
    m_recordingHoldsPackets = false;
}

void CameraRecorder::suspendRecording() {
    m_recordingSuspended = true;
    m_resumeRecordingAt = m_clock.now().addMSecs(kResumeRecordingMs);
}

bool CameraRecorder::roomToRecord() const {
    if (!m_freeSpace)
        return true;
    const std::optional<quint64> free = m_freeSpace->freeBytes(m_global.strzxylj);
    // Space that cannot be measured is never taken for a full disk.
    return !free || *free >= kResumeFreeBytes;
}

void CameraRecorder::recordingFailed(const QString& error) {
    // The report counts each failure on one line. What reached the file is
    // kept: it is closed with its index when the muxer can still write it
    // (else the start-up repair rebuilds it) and its row finished. The
    // camera and the live picture go on; a new file begins when there is
    // room again.
    m_errors.report(QStringLiteral("append frame"), error);
    finishRecordingFile();
    suspendRecording();
    Q_EMIT stateChanged();
}

QString CameraRecorder::recordingCodec() {
    // An unknown name records with the default codec rather than not at
    // all, and the report says so once.
    const CodecChoice choice = codecOf(m_global.strgs);
    if (!choice.known)
        m_errors.report(
            QStringLiteral("strgs"),
            QStringLiteral("unknown codec \"%1\": recording with msvc").arg(m_global.strgs));
    return codecName(choice.codec);
}

void CameraRecorder::connectAndRun() {
    m_lastFrameAt = m_clock.now();
    if (m_device)
        m_device->setKeepStream(m_keepStream);
    if (!m_channel.connected())
        m_channel.connectDevice(m_device);
    m_channel.setCurrentVideoFormat(m_width == 0 ? kDefaultCaptureWidth : m_width,
                                    m_height == 0 ? kDefaultCaptureHeight : m_height);
    m_channel.run();
}

void CameraRecorder::stopSteps() {
    m_indicator = Indicator::Red;
    m_waitingForCamera = false;
    m_caption = QStringLiteral("开始监控");
    closeRowsAndFile();
    Q_EMIT pictureChanged();
}

void CameraRecorder::closeRecording() {
    closeRowsAndFile();
}

void CameraRecorder::closeRowsAndFile() {
    // Each step runs whatever the one before did: a failed update must not
    // keep the camera running or the file open.
    m_recordingSuspended = false;
    runGuarded(QStringLiteral("CloseVideoDevice"), m_errors,
               [this] { m_channel.disconnectDevice(); });
    finishRecordingFile();
}

// ------------------------------------------------------------ rotation

void CameraRecorder::rotate() {
    if (m_monitoring && m_channel.deliversPackets()) {
        // A camera recorded as its stream comes stays connected: the next
        // file begins with the key frame held and the packets since, so no
        // picture is lost between the files.
        finishRecordingFile();
        if (!m_waitingForCamera && !m_recordingSuspended)
            beginRecording();
        Q_EMIT stateChanged();
        return;
    }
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

void CameraRecorder::rotationResume() {
    if (m_monitoring)
        return; // the user started monitoring during the pause
    setMonitoring(true);
}

// ------------------------------------------------------------ frames

const QImage& CameraRecorder::takeSample() {
    CapturedFrame fresh;
    if (m_channel.getSample(fresh)) {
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

void CameraRecorder::noteAlarm() {
    m_alarmMarked = true;
    m_alarmMark->start();
    Q_EMIT stateChanged();
}

void CameraRecorder::onNewFrame() {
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
    if (m_channel.takeSample(fresh)) {
        // Several frame events may find the same newest frame (and the alarm
        // check may have fetched it in between); it is recorded once.
        isNew = !m_frameEventSeen || fresh.timestampUs != m_lastFrameEventTs;
        m_frameEventSeen = true;
        m_lastFrameEventTs = fresh.timestampUs;
        m_frame = std::move(fresh);
        m_frameStamped = false;
        m_lastFrameAt = now;
        if (isNew && m_waitingForCamera && m_monitoring && !m_packetsSeen)
            cameraBack();
    }

    if (!m_frameStamped) {
        m_underStamp = drawFrameStamp(m_frame.image, frameStampText(now));
        m_frameStamped = true;
    }

    if (isNew && m_packetsSeen && !m_channel.deliversPackets() &&
        !m_channel.passthroughRefusal().isEmpty()) {
        // The camera's stream can no longer be kept as it comes (B-frames
        // showed up): its recording so far is kept, and a new one records
        // the pictures. (A main stream that only went quiet is a lost
        // camera, not this.)
        m_packetsSeen = false;
        reportPassthroughRefusal();
        if (m_recordingHoldsPackets) {
            finishRecordingFile();
            if (m_monitoring && !m_recordingSuspended && !m_waitingForCamera)
                beginRecording();
        }
    }
    // A camera whose stream is kept records its packets only: its pictures
    // (of a second stream, say, while the main one is away) never go into a
    // recording.
    if (isNew && m_monitoring && TGlobal::isOn(m_global.strsfbcsp) && m_writer.isOpen() &&
        !m_packetsSeen && !m_channel.deliversPackets()) {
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

void CameraRecorder::onNewPackets() {
    std::vector<StreamPacket> packets = m_channel.takePackets();
    if (packets.empty())
        return;
    m_packetsSeen = true;
    m_lastPacketAt = m_clock.now();
    if (m_waitingForCamera && m_monitoring)
        cameraBack();
    if (!m_monitoring || !TGlobal::isOn(m_global.strsfbcsp))
        return;
    // The writer holds the packets since the last key frame even between
    // recordings (a lost camera, a full disk), so the next file begins with
    // one.
    try {
        for (const StreamPacket& packet : packets) {
            m_writer.appendPacket(packet);
            m_recordingHoldsPackets = m_recordingHoldsPackets || m_writer.isOpen();
        }
    } catch (const std::exception& e) {
        recordingFailed(QString::fromUtf8(e.what()));
    }
}

void CameraRecorder::reportPassthroughRefusal() {
    const QString why = m_channel.passthroughRefusal();
    if (why.isEmpty() || why == m_reportedRefusal)
        return;
    m_reportedRefusal = why;
    m_errors.report(
        QStringLiteral("camera %1 recording").arg(m_name),
        QStringLiteral("摄像机“%1”的视频流不能原样保存（%2），改为重新压缩录像").arg(m_name, why));
}

// ------------------------------------------------------------ lost camera

void CameraRecorder::checkFrameArrival() {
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
    reportPassthroughRefusal();
    // Once for each time the second stream goes away.
    const QString problem = m_waitingForCamera ? QString() : m_channel.secondStreamProblem();
    if (!problem.isEmpty() && problem != m_reportedSecondProblem)
        m_errors.report(QStringLiteral("camera %1 second stream").arg(m_name),
                        QStringLiteral("摄像机“%1”的辅码流没有画面（%2），画面和报警检测改用主码流")
                            .arg(m_name, problem));
    m_reportedSecondProblem = problem;
    if (!m_waitingForCamera) {
        // A camera recorded as its stream comes is lost when its packets
        // stop (its pictures may come from a second stream that goes on).
        const QDateTime& last = m_packetsSeen ? m_lastPacketAt : m_lastFrameAt;
        if (last.isValid() && last.msecsTo(now) >= kFrameTimeoutMs)
            cameraLost();
        return;
    }
    if (!m_nextReconnectAt.isValid() || now >= m_nextReconnectAt)
        tryReconnect();
}

void CameraRecorder::cameraLost() {
    m_waitingForCamera = true;
    m_indicator = Indicator::Waiting;
    // What was recorded is kept: the row is finished and the file closed
    // with its index, as a stop does; the button stays down. A camera that
    // connects again by itself stays open and goes on trying.
    if (m_channel.reconnectsItself()) {
        m_recordingSuspended = false;
        finishRecordingFile();
    } else {
        closeRowsAndFile();
    }
    // Said once it is true: one line in the report however often it
    // happens (the report counts), one for each camera.
    m_errors.report(QStringLiteral("camera %1").arg(m_name),
                    QStringLiteral("摄像头“%1” %2 秒没有送出画面，录像文件已关闭，正在重新连接")
                        .arg(m_name)
                        .arg(kFrameTimeoutMs / 1000));
    m_nextReconnectAt = m_clock.now().addMSecs(kReconnectIntervalMs);
    Q_EMIT stateChanged();
    Q_EMIT pictureChanged();
}

void CameraRecorder::tryReconnect() {
    m_nextReconnectAt = m_clock.now().addMSecs(kReconnectIntervalMs);
    // A network camera connects again by itself, waiting longer after each
    // failure; opening it afresh here would only cut its attempts short.
    if (m_channel.reconnectsItself())
        return;
    // A device that was connected but sent nothing since the last try is
    // opened afresh.
    runGuarded(QStringLiteral("CloseVideoDevice"), m_errors,
               [this] { m_channel.disconnectDevice(); });
    try {
        connectAndRun();
    } catch (const std::exception&) {
        // Still gone (unplugged): the next try comes in a few seconds. The
        // loss itself is already in the report.
        runGuarded(QStringLiteral("CloseVideoDevice"), m_errors,
                   [this] { m_channel.disconnectDevice(); });
    }
}

void CameraRecorder::cameraBack() {
    m_waitingForCamera = false;
    m_nextReconnectAt = {};
    m_indicator = Indicator::Lime;
    m_errors.report(QStringLiteral("camera %1").arg(m_name),
                    QStringLiteral("摄像头“%1”又送出了画面，录像在新文件中继续").arg(m_name));
    // Recording continues in a new file with its own row.
    beginRecording();
    Q_EMIT stateChanged();
}
