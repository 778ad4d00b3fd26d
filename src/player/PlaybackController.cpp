/*
 * Drives one media device through text commands for the current entry of the play list, keeping
 * the state shown on the playback page. play() closes whatever is open, opens the entry (in the
 * video window for video), sets the time marks and starts playing. Timer2 then polls the position
 * to move the knob and the time text, and closes the file at its end. The state (NotOpen, Stopped,
 * Playing, Paused), time text, marks and knob are emitted only when they change. Device replies
 * that are not successes are shown in message boxes, and ShowInfo counts the open boxes so that
 * the timer tick waits while one is open.
 */
#include "player/PlaybackController.h"

#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/MessageService.h"
#include "player/PlayList.h"
#include "player/PlayListModel.h"
#include "player/media.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

QString pad2(qint64 n) {
    // Pads to two digits but never cuts: 123 stays "123".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QStringList zeroMarks() {
    // Six marks; UpdateTimeMarks replaces the last five and keeps the first.
    return QStringList(6, PlaybackController::zeroMark());
}

} // namespace

QString PlaybackController::timeModeCaption(TimeMode mode) {
    return mode == TimeMode::PlayTime ? QStringLiteral("播放时间") : QStringLiteral("剩余时间");
}

PlaybackController::PlaybackController(Media& media, MessageService& messages, ErrorReport& errors,
                                       PlayListModel& list, QObject* parent)
    : QObject(parent), m_media(media), m_messages(messages), m_errors(errors), m_list(list),
      m_marks(zeroMarks()) {
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setInterval(kTimer2Interval);
    // The tick is guarded but does not restart the timer: the refresh stops
    // it itself at the end of a file. While a message box is open (its event
    // loop runs timers) the tick waits, so it never runs inside an action.
    connect(&m_timer2, &QTimer::timeout, this, [this] {
        if (m_messageDepth > 0)
            return;
        runGuarded(QStringLiteral("Timer2Timer"), m_errors, [this] { refreshTime(); });
    });
}

PlaybackController::~PlaybackController() = default;

bool PlaybackController::guarded(const QString& name, const std::function<void()>& action) {
    return runGuarded(name, m_errors, action);
}

// ------------------------------------------------------------ arithmetic

qint64 PlaybackController::roundHalfEven(double value) {
    // Rounds halves to the even integer: 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0, since floor
    // is -1 and -1 is odd.
    const double lower = std::floor(value);
    const double fraction = value - lower;
    auto result = static_cast<qint64>(lower);
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

QString PlaybackController::formatTime(qint64 ms) {
    // Negative times show as zero.
    const qint64 v = std::max<qint64>(ms, 0);
    const qint64 hours = v / 3600000;
    const qint64 minutes = (v - hours * 3600000) / 60000;
    // Only the seconds are rounded. For 3725500 ms: 1 hour, 2 minutes, 5.5 seconds rounding to 6,
    // giving "01:02:06".
    const qint64 seconds =
        roundHalfEven(static_cast<double>(v - hours * 3600000 - minutes * 60000) / 1000.0);
    return pad2(hours) + QLatin1Char(':') + pad2(minutes) + QLatin1Char(':') + pad2(seconds);
}

QStringList PlaybackController::markTexts(qint64 lengthMs) {
    QStringList marks;
    for (int i = 1; i <= 5; ++i) {
        // The marks stand at 1/5 to 5/5 of the length, cut to whole seconds. For 300000 ms they
        // are "01:00" to "05:00"; minutes are not split into hours.
        const qint64 x = lengthMs * i / 5;
        const qint64 minutes = x / 60000;
        const qint64 seconds = (x - minutes * 60000) / 1000;
        marks << pad2(minutes) + QLatin1Char(':') + pad2(seconds);
    }
    return marks;
}

int PlaybackController::nextIndex(int current, int count) {
    // With no current entry, both directions start at entry 0.
    if (current == -1)
        return 0;
    // Wraps from the last entry to the first.
    return current < count - 1 ? current + 1 : 0;
}

int PlaybackController::previousIndex(int current, int count) {
    if (current == -1)
        return 0;
    // Entry 0 wraps to the last; a current index past the end also lands on the last. With count
    // 3: 2 gives 1, 0 gives 2, 5 gives 2.
    if (current == 0 || current - 1 > count - 1)
        return count - 1;
    return current - 1;
}

int PlaybackController::jumpFrames(int lengthMs, int lengthFrames) {
    if (lengthMs <= 0)
        return 0;
    // kJumpMs is turned into frames at this file's frames per millisecond. A length of zero or
    // less gives 0 rather than dividing.
    return static_cast<int>(roundHalfEven(static_cast<double>(kJumpMs) / lengthMs * lengthFrames));
}

int PlaybackController::volumePercent(int volume) {
    // The volume scale runs backwards: 0 gives 100 percent, 51 gives 0, and 25 gives 50, since
    // 2600 / 51 is cut to 50.
    return (51 - volume) * 100 / 51;
}

// ------------------------------------------------------------ display state

void PlaybackController::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void PlaybackController::setTimeText(const QString& text) {
    if (m_timeText == text)
        return;
    m_timeText = text;
    Q_EMIT timeTextChanged(text);
}

void PlaybackController::setMarks(const QStringList& marks) {
    if (m_marks == marks)
        return;
    m_marks = marks;
    Q_EMIT timeMarksChanged(marks);
}

void PlaybackController::setKnob(int left) {
    if (m_knobLeft == left)
        return;
    m_knobLeft = left;
    Q_EMIT knobMoved(left);
}

void PlaybackController::resetTimeDisplay() {
    setTimeText(zeroTime());
    setMarks(zeroMarks());
}

void PlaybackController::closeVideoWindow() {
    if (m_video && m_video->isShown())
        m_video->closeWindow();
}

bool PlaybackController::showReply(const QString& reply) {
    if (Media::succeeded(reply))
        return true;
    ShowInfo(reply);
    return false;
}

// ------------------------------------------------------------ PlayerPort

void PlaybackController::setUp() {
    // Puts every field and the shown state back to nothing open, knob at the bar's left, and play
    // time.
    m_timer2.stop();
    setState(State::NotOpen);
    m_current = -1;
    m_deviceOpen = false;
    m_openVideo = false;
    m_dragging = false;
    m_door = Door::Closed;
    setKnob(kBarLeft);
    // setTimeMode sends its signal even when the mode does not change, so the caption is always
    // set here.
    setTimeMode(TimeMode::PlayTime);
}

void PlaybackController::RefreshMode() {
    // A nonzero result from the status query leaves no mode text and resets the time display.
    if (m_media.send(QStringLiteral("status ") + alias() + QStringLiteral(" mode"), true) != 0) {
        m_modeText.clear();
        resetTimeDisplay();
        return;
    }
    m_modeText = m_media.reply();
}

void PlaybackController::filesDropped(const QStringList& paths) {
    int first = -1;
    // Paths are added from last to first, so the entries appear in reverse order of the drop. The
    // one marked and played is the last media file of the drop, which is added first.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        // A named pipe or a device named like a media file is not played:
        // opening it could wait for ever.
        if (!PlayList::isMediaFile(*it) || !QFileInfo(*it).isFile())
            continue;
        const int index = m_list.AddPlayFile(*it);
        if (first < 0)
            first = index;
    }
    if (first < 0)
        return;
    m_list.setMarked(first, true);
    m_list.setCurrentPosition(first);
    playEntry(first);
}

void PlaybackController::shutDown() {
    m_timer2.stop();
    // The player's video output draws into the video window: it must be gone
    // before that window is, or its last requests land on a window that no
    // longer exists.
    if (m_deviceOpen) {
        // The close reply is not shown, so shutting down opens no message box.
        m_media.MciClose(alias());
        m_deviceOpen = false;
        m_openVideo = false;
        m_dragging = false;
        setState(State::NotOpen);
    }
    closeVideoWindow();
}

// ------------------------------------------------------------ operations

void PlaybackController::ShowInfo(const QString& text) {
    ++m_messageDepth;
    // The guard lowers the depth again even when show throws.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_messageDepth};
    m_messages.show(text, MessageService::Icon::Information);
}

bool PlaybackController::OpenCurrentFile() {
    const QString path = m_list.EntryPath(m_current);
    const bool video = m_list.IsVideoEntry(m_current);
    QString reply;
    // A video entry goes to the video window only when a video object exists; otherwise it opens
    // like audio and any video window is closed.
    if (video && m_video) {
        reply = m_media.MciOpenInWindow(m_video->pictureWindow(path), alias(), path, deviceType());
    } else {
        closeVideoWindow();
        reply = m_media.MciOpen(alias(), path, deviceType());
    }
    if (!showReply(reply))
        return false;

    m_deviceOpen = true;
    m_openVideo = video && m_video;
    RefreshMode();
    m_lengthMs = m_media.MciLengthMs(alias());
    m_lengthFrames = m_media.MciLengthFrames(alias());
    if (m_lengthMs <= 0 || m_lengthFrames <= 0) {
        // Every position would divide by the length: such a file is not
        // playable here.
        ShowInfo(QStringLiteral("无法播放: 设备报告的长度无效 (%1 毫秒, %2 帧)\n\n%3")
                     .arg(m_lengthMs)
                     .arg(m_lengthFrames)
                     .arg(path));
        // The device was marked open above, so CloseMedia does close it.
        CloseMedia();
        return false;
    }

    if (m_openVideo) {
        // The picture's width and height are passed on to the video window.
        const int cx = m_media.MciWhere(alias(), QStringLiteral("Cx"));
        const int cy = m_media.MciWhere(alias(), QStringLiteral("Cy"));
        m_video->presentVideo(QSize(cx, cy), path);
    }
    // Only a fully opened file leaves NotOpen; play() relies on this to tell a half-open file.
    setState(State::Stopped);
    // A volume out of range is refused by the command layer; the device then
    // keeps its own.
    m_media.MciSetVolume(alias(), volumePercent(m_volume));
    return true;
}

bool PlaybackController::StartPlay() {
    if (!showReply(m_media.MciPlay(alias())))
        return false;
    // Polling starts only once the play command has succeeded.
    m_timer2.start();
    m_media.send(QStringLiteral("set all audio all on"), false, m_callbackWindow);
    // The source is set to stereo only while a device is open.
    if (m_deviceOpen)
        showReply(m_media.MciSetSource(alias(), QStringLiteral("stereo")));
    setState(State::Playing);
    RefreshMode();
    return true;
}

void PlaybackController::PausePlay() {
    // The timer stops and the state becomes Paused even when the device refuses the pause.
    showReply(m_media.MciPause(alias()));
    m_timer2.stop();
    RefreshMode();
    setState(State::Paused);
}

void PlaybackController::ResumePlay() {
    if (!showReply(m_media.MciResume(alias())))
        return;
    m_timer2.start();
    RefreshMode();
    setState(State::Playing);
}

void PlaybackController::StopPlay() {
    // Also here the state changes whatever the reply.
    showReply(m_media.MciStop(alias()));
    m_timer2.stop();
    RefreshMode();
    setState(State::Stopped);
}

void PlaybackController::CloseMedia() {
    // Nothing is sent for a device that is not open.
    if (!m_deviceOpen)
        return;
    showReply(m_media.MciClose(alias()));
    m_timer2.stop();
    m_deviceOpen = false;
    m_openVideo = false;
    RefreshMode();
    // A drag cannot outlive the file it seeks in.
    m_dragging = false;
    setKnob(kBarLeft);
    setState(State::NotOpen);
}

void PlaybackController::SeekTo(int frame) {
    showReply(m_media.MciSeek(alias(), frame));
    RefreshMode();
}

void PlaybackController::UpdateTimeMarks() {
    QStringList marks = m_marks;
    const QStringList texts = markTexts(m_lengthMs);
    // Marks 1 to 5 are replaced; mark 0 keeps its text.
    for (int i = 0; i < texts.size(); ++i)
        marks[i + 1] = texts[i];
    setMarks(marks);
}

void PlaybackController::refreshTime() {
    // With nothing open or no frames there is nothing to place and no divisor.
    if (m_state == State::NotOpen || m_lengthFrames <= 0)
        return;
    const int position = m_media.MciPosition(alias());
    if (position < 0)
        return; // the device did not answer; keep what is shown
    // A position past the end counts as the end.
    const qint64 p = std::min(position, m_lengthFrames);
    // The position in milliseconds is the frame fraction times the length.
    const qint64 t = roundHalfEven(static_cast<double>(p) / m_lengthFrames * m_lengthMs);
    // During a drag the knob follows the mouse, not the device. Otherwise its offset is the frame
    // fraction of the bar width less the knob: halfway through the frames it is halfway along that
    // travel.
    if (!m_dragging)
        setKnob(kBarLeft +
                static_cast<int>(roundHalfEven(static_cast<double>((kBarWidth - kKnobWidth) * p) /
                                               m_lengthFrames)));
    // Remaining time is the length minus the played time.
    setTimeText(formatTime(m_timeMode == TimeMode::PlayTime ? t : m_lengthMs - t));
    // A device may stop one frame short of its reported length.
    if (p >= m_lengthFrames - 1) {
        // At the end the file is stopped and closed, which also stops the timer.
        StopPlay();
        CloseMedia();
    }
}

// ------------------------------------------------------------ user actions

void PlaybackController::playEntry(int index) {
    if (m_list.isEmpty())
        return;
    m_current = index;
    play();
}

void PlaybackController::play() {
    if (m_list.isEmpty())
        return;
    // Any open file is closed before the index is checked, so a bad index still leaves nothing
    // open.
    m_timer2.stop();
    // Also when a failed open left a device open without a state.
    CloseMedia();
    if (m_current < 0 || m_current >= m_list.count())
        return;

    const QString file = m_list.EntryPath(m_current);
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        // The message shows the entry text, number included.
        ShowInfo(QStringLiteral("文件未找到:") + QStringLiteral("\n\n") + m_list.entry(m_current));
        closeVideoWindow();
        return;
    }

    // stage names the step reached, so an exception message tells where it happened.
    QString stage;
    try {
        stage = QStringLiteral("0:open error");
        if (!OpenCurrentFile())
            return;
        stage = QStringLiteral("1:updateTimerBar error");
        UpdateTimeMarks();
        stage = QStringLiteral("2:play error");
        if (!StartPlay())
            return;
        stage = QStringLiteral("3");
        setState(State::Playing);
        stage = QStringLiteral("4");
        Q_EMIT entryStarted(m_current);
    } catch (const std::exception& e) {
        ShowInfo(QStringLiteral("openfiel-No:") + stage + QStringLiteral(", ") +
                 QStringLiteral("E:") + QString::fromUtf8(e.what()));
        // A file whose open failed half-way is not left open.
        if (m_state == State::NotOpen)
            CloseMedia();
    }
}

void PlaybackController::togglePause() {
    if (m_state == State::Playing)
        PausePlay();
    else if (m_state == State::Paused)
        ResumePlay();
}

void PlaybackController::stop() {
    if (m_state == State::Stopped || m_state == State::NotOpen)
        return;
    StopPlay();
    // Brings the time text and knob to the final position before the file is closed.
    refreshTime();
    CloseMedia();
    closeVideoWindow();
}

void PlaybackController::previous() {
    const int count = m_list.count();
    if (count == 0)
        return;
    playEntry(previousIndex(m_current, count));
}

void PlaybackController::next() {
    const int count = m_list.count();
    if (count == 0)
        return;
    playEntry(nextIndex(m_current, count));
}

void PlaybackController::jumpBack() {
    jump(false);
}

void PlaybackController::jumpForward() {
    jump(true);
}

void PlaybackController::jump(bool forward) {
    if (m_state == State::NotOpen)
        return;
    const State before = m_state;
    m_timer2.stop();
    // A failed position query counts as frame 0.
    const qint64 p = std::max(m_media.MciPosition(alias()), 0);
    const qint64 d = jumpFrames(m_lengthMs, m_lengthFrames);
    qint64 target = 0;
    if (forward)
        target = p + d >= m_lengthFrames ? m_lengthFrames : p + d;
    else
        target = p - d < 0 ? 1 : p - d;
    SeekTo(static_cast<int>(target));
    refreshTime();
    // refreshTime may have closed the file at its end; resumeAfterSeek checks for that.
    resumeAfterSeek(before);
}

void PlaybackController::resumeAfterSeek(State before) {
    if (m_state == State::NotOpen)
        return;
    if (before == State::Playing) {
        StartPlay();
    } else if (before == State::Paused) {
        // A paused file is started and paused again so that it stays Paused at the new place; a
        // stopped one is left stopped.
        if (StartPlay())
            PausePlay();
    }
}

void PlaybackController::seekOnBar(Qt::MouseButton button, int x) {
    constexpr int h = kKnobWidth / 2;
    // Clicks are taken only between half a knob from each end of the bar.
    if (m_state == State::NotOpen || button != Qt::LeftButton || x < h || x > kBarWidth - h)
        return;
    const State before = m_state;
    m_timer2.stop();
    // x = h seeks to frame 0 and x = kBarWidth - h to the last frame, linear between.
    const qint64 target = static_cast<qint64>(x - h) * m_lengthFrames / (kBarWidth - kKnobWidth);
    SeekTo(static_cast<int>(target));
    refreshTime();
    resumeAfterSeek(before);
}

void PlaybackController::grabKnob(Qt::MouseButton button, int x) {
    if (button != Qt::LeftButton || m_dragging || m_state == State::NotOpen)
        return;
    m_dragSavedState = m_state;
    // Only a playing file has its timer running; it is stopped so the ticks do not move the knob
    // during the drag.
    if (m_dragSavedState == State::Playing)
        m_timer2.stop();
    // The shown state stays Stopped for the whole drag; dragKnob and releaseKnob require it.
    setState(State::Stopped);
    m_dragging = true;
    m_grabX = x;
}

void PlaybackController::dragKnob(int x) {
    if (!m_dragging || m_state != State::Stopped)
        return;
    const int left = m_knobLeft + x - m_grabX;
    // A move that would leave the bar is dropped, not clamped: the knob stays where it was.
    if (left >= kBarLeft && left < kBarLeft + kBarWidth - kKnobWidth)
        setKnob(left);
}

void PlaybackController::releaseKnob(Qt::MouseButton button, int /*x*/) {
    if (button != Qt::LeftButton || !m_dragging || m_state != State::Stopped)
        return;
    m_dragging = false;
    const qint64 target =
        static_cast<qint64>(m_knobLeft - kBarLeft) * m_lengthFrames / (kBarWidth - kKnobWidth);
    SeekTo(static_cast<int>(target));
    // The state from before the grab is restored; a file that was stopped stays stopped at the new
    // place.
    if (m_dragSavedState == State::Playing) {
        StartPlay();
    } else if (m_dragSavedState == State::Paused) {
        if (StartPlay())
            PausePlay();
    }
}

void PlaybackController::setTimeMode(TimeMode mode) {
    m_timeMode = mode;
    Q_EMIT timeModeChanged(mode, timeModeCaption(mode));
}

void PlaybackController::toggleDoor() {
    const bool open = m_door == Door::Closed;
    m_media.send(open ? QStringLiteral("set cdaudio door open")
                      : QStringLiteral("set cdaudio door closed"),
                 false, m_callbackWindow);
    // The door state flips whatever the device answered.
    m_door = open ? Door::Open : Door::Closed;
}

void PlaybackController::displayWindowClosed() {
    // Closes also a device left open without a state.
    if (m_state != State::NotOpen || m_deviceOpen)
        CloseMedia();
}

bool PlaybackController::placePicture(quintptr window) {
    if (!videoActive())
        return false;
    return showReply(m_media.MciPutWindow(window, alias(), 0, 0, 0, 0));
}

bool PlaybackController::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl must be held; other modifiers may be held with it. Returns true only for the four keys
    // handled.
    if (!modifiers.testFlag(Qt::ControlModifier))
        return false;
    switch (key) {
    case Qt::Key_Left:
        previous();
        return true;
    case Qt::Key_Right:
        next();
        return true;
    case Qt::Key_PageUp:
        jumpBack();
        return true;
    case Qt::Key_PageDown:
        jumpForward();
        return true;
    default:
        return false;
    }
}
