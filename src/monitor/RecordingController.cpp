/*
 * Keeps one CameraRecorder per camera name in m_cameras, and the same recorders in m_order in the
 * order they were made. Each recorder has its own AVI writer unless one shared writer was given.
 * Recorders are made lazily by recorderFor, and none is removed, so the pointers handed out live
 * as long as the controller. The accessors for the chosen device look up its recorder by the
 * current device name and fall back to a stopped, empty state. The names of monitored cameras and
 * of cameras that keep their stream are stored in two settings sections, and each change rewrites
 * the whole section. toggleMonitoring starts every remembered camera and polls with a timer for
 * the ones missing from the device list.
 */
#include "monitor/RecordingController.h"

#include "platform/avi/AviWriter.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/MessageService.h"
#include "platform/profile/ProfileFile.h"
#include "settings/SettingsWriter.h"
#include "settings/TGlobal.h"

#include <QTimer>
#include <QUrl>

namespace {

bool isInteger(const QString& s) {
    bool ok = false;
    s.toInt(&ok);
    return ok;
}

// The cameras monitored are kept in this section of the settings file, one
// key per camera (camera1, camera2, ...), each its name percent-encoded.
const QString kMonitoringSection = QStringLiteral("monitoring");
// Names of the cameras that keep their stream, stored one per key in the same way.
const QString kRecordingSection = QStringLiteral("recording");

// The names of a section that lists cameras, one percent-encoded name a key.
QStringList namesIn(const QString& settingsPath, const QString& section) {
    // The keys are not read; empty and repeated names are dropped, so the same encoded name under
    // two keys yields one entry.
    QStringList names;
    for (const auto& [key, value] : ProfileFile(settingsPath).entriesOf(section)) {
        const QString name = QUrl::fromPercentEncoding(value.toUtf8());
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// Numbers the keys from 1 in list order, for example ["A", "B"] gives camera1=A and camera2=B; the
// percent-encoding stores names with spaces or Chinese characters as ASCII.
QList<std::pair<QString, QString>> namesEntries(const QStringList& names) {
    QList<std::pair<QString, QString>> values;
    int n = 0;
    for (const QString& name : names)
        values.append({QStringLiteral("camera%1").arg(++n),
                       QString::fromLatin1(QUrl::toPercentEncoding(name))});
    return values;
}

} // namespace

RecordingController::RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture,
                                         WriterFactory writers, const Clock& clock,
                                         MessageService& messages, ErrorReport& errors,
                                         QObject* parent)
    : QObject(parent), m_global(global), m_rows(rows), m_capture(capture),
      m_makeWriter(std::move(writers)), m_clock(clock), m_messages(messages), m_errors(errors),
      m_awaitTimer(new QTimer(this)) {
    // Only toggleMonitoring starts this timer, and lookForAwaitedCameras stops it once nothing is
    // awaited.
    m_awaitTimer->setInterval(kWaitForCamerasMs);
    connectGuardedTick(*m_awaitTimer, QStringLiteral("cameras awaited"), m_errors,
                       [this] { lookForAwaitedCameras(); });
}

RecordingController::RecordingController(TGlobal& global, RowWriter& rows, CaptureSystem& capture,
                                         AviWriter& writer, const Clock& clock,
                                         MessageService& messages, ErrorReport& errors,
                                         QObject* parent)
    : RecordingController(global, rows, capture, WriterFactory{}, clock, messages, errors, parent) {
    // With m_sharedWriter set, recorderFor never calls the empty factory.
    m_sharedWriter = &writer;
}

RecordingController::~RecordingController() {
    // The recorders finish their recordings before their writers go.
    for (auto& [name, camera] : m_cameras)
        camera.recorder.reset();
}

void RecordingController::saveSettings() {
    // A failed write is shown as an error notice and is not thrown.
    if (const auto failure = writeSettings(m_global))
        m_messages.showNotice(*failure, MessageService::Icon::Error);
}

// ------------------------------------------------------------ cameras

std::vector<CameraRecorder*> RecordingController::cameras() const {
    return m_order;
}

std::vector<CameraRecorder*> RecordingController::monitoredCameras() const {
    std::vector<CameraRecorder*> on;
    for (CameraRecorder* c : m_order)
        if (c->monitoring())
            on.push_back(c);
    return on;
}

CameraRecorder* RecordingController::camera(const QString& name) const {
    const auto it = m_cameras.find(name);
    return it == m_cameras.end() ? nullptr : it->second.recorder.get();
}

CameraRecorder* RecordingController::recorderFor(int index) {
    // value() returns an empty name for -1 or an index past the end, which yields null.
    const QString name = m_deviceNames.value(index);
    if (name.isEmpty())
        return nullptr;
    if (CameraRecorder* existing = camera(name))
        return existing;
    Camera c;
    AviWriter* writer = m_sharedWriter;
    // Each recorder gets its own writer from the factory unless a shared writer exists.
    if (!writer) {
        c.writer = m_makeWriter();
        writer = c.writer.get();
    }
    c.recorder = std::make_unique<CameraRecorder>(name, m_global, m_rows, *writer, m_clock,
                                                  m_messages, m_errors);
    CameraRecorder* recorder = c.recorder.get();
    // Settings given earlier through the setters are applied to the new recorder, but the interval
    // only when it is nonzero, so 0 leaves the recorder's own interval.
    recorder->setFreeSpace(m_freeSpace);
    recorder->setRotationPauseMs(m_rotationPauseMs);
    if (m_rotationIntervalMs > 0)
        recorder->rotationTimer()->setInterval(m_rotationIntervalMs);
    connect(recorder, &CameraRecorder::stateChanged, this, [this, recorder] {
        // The check happens at emission time, so after another device is chosen, only the new
        // device's recorder reaches the page; camerasChanged is forwarded for every recorder.
        if (recorder == camera(deviceName()))
            Q_EMIT stateChanged();
        Q_EMIT camerasChanged();
    });
    connect(recorder, &CameraRecorder::pictureChanged, this, [this, recorder] {
        if (recorder == camera(deviceName()))
            Q_EMIT pictureChanged();
    });
    // Keyed by name, so cameraAdded is emitted once for each camera name.
    m_cameras.emplace(name, std::move(c));
    m_order.push_back(recorder);
    Q_EMIT cameraAdded(recorder);
    Q_EMIT camerasChanged();
    return recorder;
}

CameraRecorder* RecordingController::chosenCamera() {
    return recorderFor(m_deviceIndex);
}

void RecordingController::setFreeSpace(const FreeSpace* space) {
    // The setter values are stored so that recorders made later get them too.
    m_freeSpace = space;
    for (CameraRecorder* c : m_order)
        c->setFreeSpace(space);
}

void RecordingController::setRotationPauseMs(int ms) {
    m_rotationPauseMs = ms;
    for (CameraRecorder* c : m_order)
        c->setRotationPauseMs(ms);
}

void RecordingController::setRotationIntervalMs(int ms) {
    m_rotationIntervalMs = ms;
    // The value is passed as given to every existing timer, 0 included.
    for (CameraRecorder* c : m_order)
        c->rotationTimer()->setInterval(ms);
}

bool RecordingController::monitoring() const {
    // These accessors only look up the recorder and never create one.
    const CameraRecorder* c = camera(deviceName());
    return c && c->monitoring();
}

QString RecordingController::caption() const {
    const CameraRecorder* c = camera(deviceName());
    return c ? c->caption() : QStringLiteral("开始监控");
}

RecordingController::Indicator RecordingController::indicator() const {
    const CameraRecorder* c = camera(deviceName());
    return c ? c->indicator() : Indicator::Lime;
}

const QImage& RecordingController::picture() const {
    const CameraRecorder* c = camera(deviceName());
    return c ? c->picture() : m_noPicture;
}

bool RecordingController::recordingSuspended() const {
    const CameraRecorder* c = camera(deviceName());
    return c && c->recordingSuspended();
}

bool RecordingController::waitingForCamera() const {
    const CameraRecorder* c = camera(deviceName());
    return c && c->waitingForCamera();
}

// ------------------------------------------------------------ devices

void RecordingController::openDevice() {
    CameraRecorder* c = chosenCamera();
    // chosenCamera creates the recorder if needed; an already connected channel is left as it is.
    if (!c || c->channel().connected())
        return;
    c->setDevice(m_capture.device(m_deviceIndex));
    c->channel().connectDevice(c->device());
}

void RecordingController::closeDevice() {
    if (CameraRecorder* c = camera(deviceName()))
        c->channel().disconnectDevice();
}

void RecordingController::listFormats() {
    m_formatLines.clear();
    // A running capture is never touched: the recorder must not stop behind
    // the user's back because the window was activated or another device
    // was chosen. Another device is opened for the moment of the listing; a
    // network camera lists what is known of its stream without connecting.
    CameraRecorder* running = camera(deviceName());
    const QList<VideoFormat> formats = running && running->channel().connected()
                                           ? running->channel().formats()
                                           : m_capture.formatsOfInput(m_deviceIndex);
    // Falls back to m_capture.formatsOfInput when the chosen device has no recorder or is not
    // connected.
    for (const VideoFormat& f : formats)
        m_formatLines << f.line();
    Q_EMIT stateChanged();
}

void RecordingController::selectDevice(int index) {
    // The index is not range-checked; strdrive changes only for a nonempty name, and nothing is
    // written to the file here.
    m_deviceIndex = index;
    const QString text = m_deviceNames.value(index);
    if (!text.isEmpty())
        m_global.strdrive = text;
    Q_EMIT pictureChanged();
    listFormats();
}

void RecordingController::refreshDevices() {
    const QString chosen = deviceName();
    m_deviceNames = m_capture.videoInputNames();
    // The list shows a device after a refresh: the one chosen, else the
    // first (a list with nothing chosen looks empty to the user).
    const int again = static_cast<int>(m_deviceNames.indexOf(chosen));
    // For example, with chosen B and the new list [B, C], the index is 0; if B is gone, the first
    // device is chosen; an empty list gives -1.
    m_deviceIndex = again >= 0 ? again : (m_deviceNames.isEmpty() ? -1 : 0);
    Q_EMIT stateChanged();
}

void RecordingController::streamsLearned() {
    if (m_deviceIndex >= 0)
        listFormats();
}

void RecordingController::refillDevices() {
    const QString chosen = deviceName();
    m_deviceNames = m_capture.videoInputNames();
    // The device chosen last stays chosen: its name is kept in the settings
    // (so a network camera after a webcam is chosen again after a restart);
    // else the one on show; else the first.
    int index = static_cast<int>(m_deviceNames.indexOf(m_global.strdrive));
    if (index < 0)
        index = static_cast<int>(m_deviceNames.indexOf(chosen));
    m_deviceIndex = index >= 0 ? index : (m_deviceNames.isEmpty() ? -1 : 0);
    // Runs before the signals, so the page sees the restarted cameras' state.
    restartChangedCameras();
    Q_EMIT stateChanged();
    Q_EMIT pictureChanged();
    listFormats();
}

void RecordingController::restartChangedCameras() {
    // A running camera whose settings the user changed (the network
    // cameras dialog) goes on at once with them, in a new file.
    bool restarted = false;
    for (CameraRecorder* c : m_order) {
        // Only monitoring cameras with a device are compared; a camera whose name has left the
        // list keeps running as it is.
        if (!c->monitoring() || !c->device())
            continue;
        const int index = static_cast<int>(m_deviceNames.indexOf(c->name()));
        const std::shared_ptr<CaptureDevice> fresh = index >= 0 ? m_capture.device(index) : nullptr;
        if (!fresh || c->device()->sameSetupAs(*fresh))
            continue;
        restarted = true;
        c->setMonitoring(false);
        try {
            startCamera(*c);
        } catch (const std::exception& e) {
            m_errors.report(QStringLiteral("camera %1").arg(c->name()),
                            QString::fromUtf8(e.what()));
        }
    }
    if (restarted)
        rememberMonitored();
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
    // The flag is written to the settings at once.
    m_global.strfbl = checked ? QStringLiteral("1") : QStringLiteral("0");
    Q_EMIT stateChanged();
    saveSettings();
}

void RecordingController::setDefaultSizeBox(bool on) {
    // Acts only on a change, so setting the box to its current state does not rewrite the
    // settings.
    if (on != m_defaultSize)
        setDefaultSize(on);
}

void RecordingController::setCaptureSizeTexts(const QString& width, const QString& height) {
    m_widthText = width;
    m_heightText = height;
    Q_EMIT stateChanged();
}

// ------------------------------------------------------------ monitoring

void RecordingController::commonSteps() {
    m_global.strfbl = m_defaultSize ? QStringLiteral("1") : QStringLiteral("0");
    // For example, width "abc", or width "800" with an empty height, resets both texts to 640×480;
    // a checked default-size box then turns them into 0×0. The result is stored as strw1/strh1 and
    // saved.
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

void RecordingController::startCamera(CameraRecorder& camera) {
    // A camera that is not running takes the device as the list has it now.
    if (!camera.channel().connected()) {
        // A running camera keeps its current device.
        const int index = static_cast<int>(m_deviceNames.indexOf(camera.name()));
        if (index >= 0)
            camera.setDevice(m_capture.device(index));
    }
    camera.setCaptureSize(m_widthText.toInt(), m_heightText.toInt());
    // The keep-stream section is read from the file at each start.
    camera.setKeepStream(keptStreams().contains(camera.name()));
    camera.setMonitoring(true);
}

void RecordingController::pressMonitoringButton() {
    CameraRecorder* c = chosenCamera();
    // Runs even without a device, so the size texts are normalized and saved anyway.
    commonSteps();
    if (!c) {
        Q_EMIT stateChanged();
        return;
    }
    if (c->monitoring())
        c->setMonitoring(false);
    else
        startCamera(*c);
    // Rewrites the monitored section after each press.
    rememberMonitored();
    Q_EMIT stateChanged();
}

void RecordingController::rotate() {
    if (CameraRecorder* c = camera(deviceName()))
        c->rotate();
    else if (CameraRecorder* made = chosenCamera())
        made->rotate();
}

void RecordingController::checkFrameArrival() {
    for (CameraRecorder* c : m_order)
        c->checkFrameArrival();
}

const QImage& RecordingController::takeSample() {
    CameraRecorder* c = camera(deviceName());
    // Without a recorder, the empty m_noPicture is returned.
    return c ? c->takeSample() : m_noPicture;
}

bool RecordingController::isMonitoring() const {
    for (const CameraRecorder* c : m_order)
        if (c->monitoring())
            return true;
    return false;
}

void RecordingController::closeRecording() {
    for (CameraRecorder* c : m_order)
        if (c->monitoring())
            c->closeRecording();
}

// ------------------------------------------------------------ the cameras kept

QStringList RecordingController::rememberedCameras() const {
    return namesIn(m_global.settingsPath(), kMonitoringSection);
}

void RecordingController::rememberMonitored() {
    QStringList names;
    for (const CameraRecorder* c : monitoredCameras())
        names << c->name();
    try {
        // The section lists the monitoring cameras in m_order order; a failed write shows a notice
        // and leaves every camera as it is.
        ProfileFile(m_global.settingsPath())
            .replaceSection(kMonitoringSection, namesEntries(names));
    } catch (const ProfileWriteError& e) {
        m_messages.showNotice(e.message(), MessageService::Icon::Error);
    }
}

// ------------------------------------------------------------ 录像方式

QStringList RecordingController::keptStreams() const {
    return namesIn(m_global.settingsPath(), kRecordingSection);
}

bool RecordingController::keepStreamOffered() const {
    const std::shared_ptr<CaptureDevice> device =
        m_deviceIndex >= 0 ? m_capture.device(m_deviceIndex) : nullptr;
    // No device, or one for which reconnectsItself is true, is never offered the option; otherwise
    // it depends on a format line starting with "MJPG ".
    if (!device || device->reconnectsItself())
        return false;
    for (const QString& line : m_formatLines)
        if (line.startsWith(QLatin1String("MJPG ")))
            return true;
    return false;
}

bool RecordingController::keepStream() const {
    return keptStreams().contains(deviceName());
}

void RecordingController::setKeepStream(bool keep) {
    const QString name = deviceName();
    // Does nothing without a device or when nothing changes.
    if (name.isEmpty() || keep == keepStream())
        return;
    QStringList names = keptStreams();
    if (keep)
        names << name;
    else
        names.removeAll(name);
    try {
        // The file is written first; if the write fails, the recorder keeps its old setting.
        ProfileFile(m_global.settingsPath()).replaceSection(kRecordingSection, namesEntries(names));
    } catch (const ProfileWriteError& e) {
        m_messages.showNotice(e.message(), MessageService::Icon::Error);
        return;
    }
    if (CameraRecorder* c = camera(name)) {
        c->setKeepStream(keep);
        // A running camera goes on in a new file, recorded the new way.
        if (c->monitoring()) {
            c->setMonitoring(false);
            startCamera(*c);
        }
    }
    Q_EMIT stateChanged();
}

void RecordingController::toggleMonitoring() {
    const QStringList remembered = rememberedCameras();
    // Without cameras kept (a first run, a settings file of a one-camera
    // version): the button's own toggle of the chosen camera.
    if (remembered.isEmpty()) {
        pressMonitoringButton();
        return;
    }
    // With remembered cameras, the size is normalized once for all of them and the awaited list is
    // rebuilt from scratch.
    commonSteps();
    m_awaited.clear();
    for (const QString& name : remembered) {
        const int index = static_cast<int>(m_deviceNames.indexOf(name));
        if (index < 0) {
            // A name missing from the device list is awaited and reported once here;
            // lookForAwaitedCameras starts it later.
            m_awaited << name;
            m_errors.report(QStringLiteral("camera %1").arg(name),
                            QStringLiteral("摄像头“%1”不在设备列表中，出现后即开始监控").arg(name));
            continue;
        }
        CameraRecorder* c = recorderFor(index);
        if (c && !c->monitoring())
            runGuarded(QStringLiteral("camera %1").arg(name), m_errors,
                       [this, c] { startCamera(*c); });
    }
    if (!m_awaited.isEmpty())
        m_awaitTimer->start();
    Q_EMIT stateChanged();
}

void RecordingController::lookForAwaitedCameras() {
    // The timer stops itself once nothing is awaited.
    if (m_awaited.isEmpty()) {
        m_awaitTimer->stop();
        return;
    }
    const QString chosen = deviceName();
    m_deviceNames = m_capture.videoInputNames();
    const int again = static_cast<int>(m_deviceNames.indexOf(chosen));
    // Keeps the chosen device by name, with the same rule as refreshDevices.
    m_deviceIndex = again >= 0 ? again : (m_deviceNames.isEmpty() ? -1 : 0);
    QStringList still;
    for (const QString& name : std::as_const(m_awaited)) {
        const int index = static_cast<int>(m_deviceNames.indexOf(name));
        if (index < 0) {
            still << name;
            continue;
        }
        CameraRecorder* c = recorderFor(index);
        if (c && !c->monitoring())
            runGuarded(QStringLiteral("camera %1").arg(name), m_errors,
                       [this, c] { startCamera(*c); });
    }
    // For example, with [A, B] awaited and only A appearing, A is started and B is still awaited
    // on the next tick.
    m_awaited = still;
    if (m_awaited.isEmpty())
        m_awaitTimer->stop();
    Q_EMIT stateChanged();
}
