// The playback controller against a scripted media device, a play list
// without a grid, a stand-in video window and recorded message boxes.
#include "platform/core/ErrorReport.h"
#include "platform/media/Mci.h"
#include "player/PlayList.h"
#include "player/PlayListModel.h"
#include "player/PlaybackController.h"
#include "player/media.h"
#include "support/FakeClock.h"
#include "support/FakeMessageService.h"
#include "support/FakeVideoWindow.h"
#include "support/TempDir.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using State = PlaybackController::State;
using TimeMode = PlaybackController::TimeMode;

// A media device with one alias that keeps its own state: open, time
// format, position (held in frames) and mode. The test moves the position.
class ScriptedDevice final : public Mci {
public:
    // Records each command, runs it against the scripted state and returns its code. The reply
    // buffer gets the answer only when the code is zero and an empty string otherwise, so a caller
    // never reads an answer left over from a failed command.
    int mciSendStringA(const QString& command, char* reply, int replySize,
                       quintptr /*callbackWindow*/) override {
        sent << command;
        QString answer;
        const int code = run(command, answer);
        if (reply && replySize > 0) {
            const QByteArray bytes = (code == 0 ? answer : QString()).toUtf8();
            // The copy is cut to replySize − 1 bytes so the terminating NUL always fits: a 12-byte
            // answer into a 5-byte buffer keeps 4 bytes.
            const auto n = std::min<qsizetype>(bytes.size(), replySize - 1);
            std::memcpy(reply, bytes.constData(), static_cast<size_t>(n));
            reply[n] = '\0';
        }
        return code;
    }
    // Gives "error N" for any code, so the message boxes in these tests read "error" followed by
    // the code the scripted device returned.
    bool mciGetErrorStringA(int code, char* buffer, int size) override {
        const QByteArray text = QStringLiteral("error %1").arg(code).toUtf8();
        const auto n = std::min<qsizetype>(text.size(), size - 1);
        std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
        buffer[n] = '\0';
        return true;
    }

    // Commands sent since the last call, and forget them.
    QStringList take() {
        QStringList out = sent;
        sent.clear();
        return out;
    }
    // The transport commands only: no queries, time formats or audio
    // settings.
    static QStringList actions(const QStringList& commands) {
        // "where" and "setaudio" are matched without case, so "Setaudio" is dropped too. "set
        // cdaudio" commands and capitalised transport verbs such as "Close" or "Stop" are kept.
        QStringList out;
        for (const QString& c : commands)
            if (!c.startsWith(QLatin1String("status")) &&
                !c.startsWith(QLatin1String("where"), Qt::CaseInsensitive) &&
                !c.startsWith(QLatin1String("set MyMp3")) &&
                !c.startsWith(QLatin1String("set all")) &&
                !c.startsWith(QLatin1String("setaudio"), Qt::CaseInsensitive))
                out << c;
        return out;
    }

    // Every command in order since the last take(); tests also search it directly with contains().
    QStringList sent;
    // Tests clear this to have the device vanish: after that every command for the alias fails
    // with the not-open code.
    bool open = false;
    // Set by "set ... time format frames" and chooses which of the two lengths the status reply
    // gives; open resets it to milliseconds.
    bool frames = false;
    // Held in frames and returned unchanged whatever the time format; seek writes it and open
    // resets it to 0.
    int position = 0;
    QString mode = QStringLiteral("stopped");
    // 90 minutes; with 135000 frames that is 40 ms a frame, 25 frames a second.
    int lengthMs = 5400000;
    int lengthFrames = 135000;
    QString lengthReply;   // replaces the length reply when set
    QString positionReply; // replaces the position reply when set
    // Make every open or play fail with its error code until cleared.
    bool openFails = false;
    bool playFails = false;
    // The number after "parent" in the last open command, or 0 when none was given.
    quintptr parent = 0;

private:
    // Splits on single spaces: word 0 is the verb in lower case, so "Close", "Stop" and "Pause"
    // match; word 1 is the alias and word 2 a status item. Commands for "all" or "cdaudio" succeed
    // even with nothing open, and any other verb not listed, such as put or setaudio, succeeds
    // with no answer.
    int run(const QString& command, QString& answer) {
        const QStringList w = command.split(QLatin1Char(' '));
        const QString verb = w.value(0).toLower();
        // Open resets format, position and mode like a fresh device. A second open without a close
        // is refused as a duplicate alias, so a controller that does not close first gets an
        // error.
        if (verb == QLatin1String("open")) {
            if (openFails)
                return MciErrNotPlayable;
            if (open)
                return MciErrDuplicateAlias;
            const int at = w.indexOf(QStringLiteral("parent"));
            parent = at > 0 ? w.value(at + 1).toULongLong() : 0;
            open = true;
            frames = false;
            position = 0;
            mode = QStringLiteral("stopped");
            return 0;
        }
        if (w.value(1) == QLatin1String("all") || w.value(1) == QLatin1String("cdaudio"))
            return 0;
        if (!open)
            return MciErrDeviceNotOpen;
        const QString what = w.value(2).toLower();
        if (verb == QLatin1String("play")) {
            if (playFails)
                return MciErrPlayerFailure;
            mode = QStringLiteral("playing");
        } else if (verb == QLatin1String("pause")) {
            mode = QStringLiteral("paused");
        } else if (verb == QLatin1String("resume")) {
            mode = QStringLiteral("playing");
        } else if (verb == QLatin1String("stop")) {
            mode = QStringLiteral("stopped");
        } else if (verb == QLatin1String("close")) {
            open = false;
        } else if (verb == QLatin1String("seek")) {
            // Word 3 is N in "seek MyMp3 to N". A seek leaves the device stopped, so the
            // controller has to send play again to keep a file running, as the jump tests expect.
            position = w.value(3).toInt();
            mode = QStringLiteral("stopped");
        } else if (verb == QLatin1String("set")) {
            // Only "set MyMp3 time format frames" turns frames on; "milliseconds" or any other set
            // turns it off.
            frames = w.value(4) == QLatin1String("frames");
        } else if (verb == QLatin1String("status")) {
            if (what == QLatin1String("mode"))
                answer = mode;
            else if (what == QLatin1String("length"))
                answer = !lengthReply.isEmpty() ? lengthReply
                                                : QString::number(frames ? lengthFrames : lengthMs);
            else if (what == QLatin1String("position"))
                answer = !positionReply.isEmpty() ? positionReply : QString::number(position);
        } else if (verb == QLatin1String("where")) {
            // A fixed rectangle, which the tests expect back as the video's native size of 352 ×
            // 288.
            answer = QStringLiteral("0 0 352 288");
        }
        return 0;
    }
};

// Members are declared in construction order: the device before the Media that wraps it, the clock
// before the ErrorReport, and everything the controller takes before the controller. So the
// controller is built last and destroyed first.
class Player : public ::testing::Test {
protected:
    // Creates three empty files, a.avi, b.mp3 and c.avi, as entries 0, 1 and 2. They must exist,
    // because a missing file is reported instead of opened. The video window gets a pointer back
    // to the controller so that closing the window can reach it.
    Player() {
        errors.setEchoToStderr(false);
        video.controller = &player;
        player.setVideoWindow(&video);
        // Records each entryStarted index, so tests can check which rows the grid was told to
        // follow.
        QObject::connect(&player, &PlaybackController::entryStarted,
                         [this](int index) { started << index; });
        for (const QString& name :
             {QStringLiteral("a.avi"), QStringLiteral("b.mp3"), QStringLiteral("c.avi")}) {
            QFile file(dir.file(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            list.AddPlayFile(file.fileName());
        }
    }

    // Plays grid row `row` as the play button does and forgets the commands.
    void playRow(int row) {
        // Grid row 1 is entry 0, so row 2 (b.mp3) is the audio entry and rows 1 and 3 are the
        // videos.
        player.playEntry(row - 1);
        device.take();
    }
    QString path(int index) const { return list.EntryPath(index); }
    // One timeout of Timer2, as the event loop delivers it.
    void tick() { QMetaObject::invokeMethod(&player.Timer2(), "timeout", Qt::DirectConnection); }

    TempDir dir;
    ScriptedDevice device;
    Media media{device};
    FakeMessageService messages;
    FakeClock clock;
    ErrorReport errors{clock};
    PlayListModel list;
    FakeVideoWindow video;
    PlaybackController player{media, messages, errors, list};
    QList<int> started; // the entries the grid was told to show
};

// ------------------------------------------------------------ arithmetic

TEST(PlaybackArithmetic, TimeDisplayRoundsSecondsHalfToEven) {
    // Hours and minutes are truncated while seconds are rounded on their own. So 359600 ms, which
    // is 5 min 59.6 s, shows "00:05:60". Halves go to even: 58.5 s shows 58 and 59.5 s shows 60.
    // Hours are not capped, so 100 hours prints three digits.
    const struct {
        qint64 ms;
        const char* shown;
    } cases[] = {
        {0, "00:00:00"},          {359600, "00:05:60"}, // 5 min 59.6 s
        {5400000, "01:30:00"},    {58500, "00:00:58"},  // a half rounds to the even second
        {59500, "00:00:60"},      {3599999, "00:59:60"},
        {360000000, "100:00:00"}, {-40, "00:00:00"}, // never a negative remaining time
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaybackController::formatTime(c.ms), QString::fromUtf8(c.shown)) << c.ms;
}

TEST(PlaybackArithmetic, TimeMarksAreFifthsInMinutesAndSeconds) {
    // Each mark is a fifth of the length, shown as truncated minutes and seconds: 5400000 / 5 =
    // 1080000 ms = 18:00. For 7000 ms the fifths of 1.4, 2.8, 4.2, 5.6 and 7.0 s show 01, 02, 04,
    // 05 and 07, so seconds are dropped, not rounded. Minutes run past 60, as in 600:00.
    EXPECT_EQ(PlaybackController::markTexts(5400000),
              (QStringList{"18:00", "36:00", "54:00", "72:00", "90:00"}));
    EXPECT_EQ(PlaybackController::markTexts(7000),
              (QStringList{"00:01", "00:02", "00:04", "00:05", "00:07"}));
    EXPECT_EQ(PlaybackController::markTexts(36000000).last(), QStringLiteral("600:00"));
}

TEST(PlaybackArithmetic, NextAndPreviousWrap) {
    // From −1 both directions start at entry 0. Next wraps from the last entry to 0, and previous
    // wraps from the first to the last. An index past the end (5 of 3) goes to 0 for next and to
    // the last entry for previous.
    const struct {
        int current, count, next, previous;
    } cases[] = {
        {-1, 3, 0, 0}, {0, 3, 1, 2}, {1, 3, 2, 0}, {2, 3, 0, 1}, {0, 1, 0, 0}, {5, 3, 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackController::nextIndex(c.current, c.count), c.next) << c.current;
        EXPECT_EQ(PlaybackController::previousIndex(c.current, c.count), c.previous) << c.current;
    }
}

TEST(PlaybackArithmetic, JumpStepAndVolume) {
    // The expected values equal the frames in 20 seconds, frames × 20000 / ms. For example 135000
    // × 20000 / 5400000 = 500, and 5 × 20000 / 40000 = 2.5, which rounds to the even 2. A zero
    // length gives 0.
    EXPECT_EQ(PlaybackController::jumpFrames(5400000, 135000), 500);
    EXPECT_EQ(PlaybackController::jumpFrames(40000, 5), 2); // 2.5 to even
    EXPECT_EQ(PlaybackController::jumpFrames(40000, 7), 4); // 3.5 to even
    EXPECT_EQ(PlaybackController::jumpFrames(0, 7), 0);
    // The values fit 100 − 2 × position, floored at zero: 23 gives 54, 0 gives 100, and 51 would
    // give −2, shown as 0.
    EXPECT_EQ(PlaybackController::volumePercent(23), 54);
    EXPECT_EQ(PlaybackController::volumePercent(0), 100);
    EXPECT_EQ(PlaybackController::volumePercent(51), 0);
}

// ------------------------------------------------------------ playing

TEST_F(Player, StartsNotOpenAndRefreshModeResetsTheDisplay) {
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_EQ(player.currentIndex(), -1);
    EXPECT_FALSE(player.Timer2().isActive());
    EXPECT_EQ(player.Timer2().interval(), 500);
    // Before any file is open, RefreshMode still asks for the mode, and the display stays at zero
    // time with all six marks at zero.
    player.RefreshMode();
    EXPECT_EQ(device.take(), QStringList{"status MyMp3 mode"});
    EXPECT_EQ(player.timeText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(player.timeMarks(), QStringList(6, QStringLiteral("00:00")));
}

TEST_F(Player, PlayingAnAudioRowSendsTheOpenSequenceAndShowsTheMarks) {
    video.shown = true;
    player.playEntry(1);
    // The length is read twice, once in milliseconds and once in frames, so the controller holds
    // both units. The mode query after play checks that the device is running. The open for an
    // audio entry passes no parent.
    EXPECT_EQ(device.take(), (QStringList{
                                 "open " + path(1) + " type MPEGVideo Alias MyMp3",
                                 "status MyMp3 mode",
                                 "set MyMp3 time format milliseconds",
                                 "status MyMp3 length",
                                 "set MyMp3 time format frames",
                                 "status MyMp3 length",
                                 "setaudio MyMp3 Volume to 540",
                                 "play MyMp3",
                                 "set all audio all on",
                                 "Setaudio MyMp3 source to stereo",
                                 "status MyMp3 mode",
                             }));
    EXPECT_EQ(video.closes, 1); // an audio entry closes the video window
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_EQ(player.currentIndex(), 1);
    // The grid is told once, with entry index 1.
    EXPECT_EQ(started, QList<int>{1});
    EXPECT_TRUE(player.Timer2().isActive());
    EXPECT_EQ(player.lengthMs(), 5400000);
    EXPECT_EQ(player.lengthFrames(), 135000);
    // Six marks run from 0 to the full 90 minutes in fifths.
    EXPECT_EQ(player.timeMarks(),
              (QStringList{"00:00", "18:00", "36:00", "54:00", "72:00", "90:00"}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Player, AVideoRowOpensInThePictureWindowAndPresentsIt) {
    playRow(1);
    EXPECT_EQ(device.parent, 77u);
    // The native size comes from the scripted "where" reply.
    EXPECT_EQ(video.native, QSize(352, 288));
    EXPECT_EQ(video.title, path(0));
    EXPECT_TRUE(player.videoActive());
    EXPECT_EQ(video.closes, 0);
}

TEST_F(Player, PlacesThePictureOnlyWhileAVideoIsOpen) {
    // With no video open, no put command is sent, so nothing can fail.
    EXPECT_FALSE(player.placePicture(5));
    EXPECT_TRUE(device.take().isEmpty());
    playRow(2); // audio
    EXPECT_FALSE(player.placePicture(5));
    EXPECT_TRUE(device.take().isEmpty());

    playRow(1);
    EXPECT_TRUE(player.placePicture(5));
    EXPECT_EQ(device.take(), QStringList{"put MyMp3 window at 0 0 0 0"});
    EXPECT_TRUE(messages.shown.isEmpty());
    device.open = false; // the device went away: refused, and said so
    EXPECT_FALSE(player.placePicture(5));
    EXPECT_EQ(messages.shown, QStringList{"error 259"});
}

TEST_F(Player, PlayingTwiceRestartsFromTheBeginning) {
    playRow(1);
    // The scripted open resets the position, so a position of zero shows the file was closed and
    // opened again rather than sought. Close comes first, so the second open is not refused as a
    // duplicate alias.
    device.position = 9000;
    player.playEntry(0);
    const QStringList sent = ScriptedDevice::actions(device.take());
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2], QStringLiteral("play MyMp3"));
    EXPECT_EQ(sent[0], QStringLiteral("Close MyMp3"));
    EXPECT_TRUE(sent[1].startsWith(QStringLiteral("open ")));
    EXPECT_EQ(device.position, 0);
    EXPECT_EQ(player.state(), State::Playing);
}

TEST_F(Player, AMissingFileIsReportedAndNothingOpens) {
    // Entry 2's file is removed. The message carries the grid row number 3, one above the index,
    // and the video window is closed even though nothing opens.
    QFile::remove(path(2));
    video.shown = true;
    playRow(3);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0], QStringLiteral("文件未找到:\n\n3   .") + path(2));
    EXPECT_EQ(messages.icons[0], MessageService::Icon::Information);
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_FALSE(device.open);
    EXPECT_EQ(video.closes, 1);
}

TEST_F(Player, FailuresOfOpenPlayAndRepliesLeaveAConsistentState) {
    // A refused open leaves the controller NotOpen and shows the device's error text for that
    // code.
    device.openFails = true;
    playRow(2);
    EXPECT_EQ(messages.shown, QStringList{"error 261"});
    EXPECT_EQ(player.state(), State::NotOpen);

    messages.shown.clear();
    device.openFails = false;
    device.playFails = true;
    // A refused play keeps the file open, so the controller is Stopped with the refresh timer off.
    playRow(2);
    EXPECT_EQ(messages.shown, QStringList{"error 267"});
    EXPECT_EQ(player.state(), State::Stopped); // open, not playing
    EXPECT_FALSE(player.Timer2().isActive());

    // A reply that is no number: reported with its stage, and the device is
    // not left open for the next play to trip over.
    messages.shown.clear();
    device.playFails = false;
    device.lengthReply = QStringLiteral("abc");
    playRow(2);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("openfiel-No:0:open error, E:")))
        << messages.shown[0].toStdString();
    EXPECT_FALSE(device.open);
    device.lengthReply.clear();
    messages.shown.clear();
    // Playing again after clearing the bad reply opens without a duplicate-alias error, so the
    // failed attempt closed the alias.
    playRow(2);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(player.state(), State::Playing);
}

TEST_F(Player, ALengthOfZeroOrLessIsNotPlayable) {
    // Three cases: no length at all, a negative length, and a millisecond length with zero frames.
    // A value of zero or less in either unit is refused.
    for (const auto& [ms, frames] : {std::pair{0, 0}, std::pair{-1, -1}, std::pair{4000, 0}}) {
        messages.shown.clear();
        device.lengthMs = ms;
        device.lengthFrames = frames;
        playRow(2);
        ASSERT_EQ(messages.shown.size(), 1) << ms;
        EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("无法播放"))) << ms;
        EXPECT_EQ(player.state(), State::NotOpen);
        EXPECT_FALSE(device.open);
        // With nothing open, refresh, jump and bar seek must send no command at all.
        player.refreshTime();
        player.jumpForward();
        player.seekOnBar(Qt::LeftButton, 100);
        EXPECT_TRUE(device.take().isEmpty());
    }
}

// ------------------------------------------------------------ refresh

TEST_F(Player, RefreshMovesTheKnobAndShowsPlayOrRemainingTime) {
    playRow(2);
    device.position = 67500; // half-way through 90 minutes
    // The frame position becomes milliseconds through the ratio of the two lengths, 40 ms a frame
    // here, and the knob is placed over the bar's 309 pixels of travel.
    player.refreshTime();
    EXPECT_EQ(player.knobLeft(), 41 + 154); // 309 * 0.5 = 154.5 to even
    EXPECT_EQ(player.timeText(), QStringLiteral("00:45:00"));

    device.position = 8990; // 359 600 ms
    player.refreshTime();
    EXPECT_EQ(player.timeText(), QStringLiteral("00:05:60"));

    player.setTimeMode(TimeMode::RemainingTime);
    EXPECT_EQ(player.timeHint(), QStringLiteral("剩余时间"));
    device.position = 0;
    player.refreshTime();
    // Remaining time is the length minus the position: 5400000 − 0 ms.
    EXPECT_EQ(player.timeText(), QStringLiteral("01:30:00"));
    EXPECT_EQ(player.state(), State::Playing);
}

TEST_F(Player, TheEndIsSeenWithinOneFrameAndClosesTheFile) {
    // The end counts as reached once the position is within one frame of the length: 134999 of
    // 135000 counts, 134998 does not.
    const struct {
        int position;
        bool ended;
    } cases[] = {{134998, false}, {134999, true}, {135000, true}};
    for (const auto& c : cases) {
        // Each case starts with a new play. After an end the alias is closed, so the next open is
        // not refused.
        playRow(2);
        device.position = c.position;
        player.refreshTime();
        EXPECT_EQ(player.state() == State::NotOpen, c.ended) << c.position;
        EXPECT_EQ(device.open, !c.ended) << c.position;
        if (c.ended) {
            EXPECT_FALSE(player.Timer2().isActive());
            EXPECT_EQ(player.knobLeft(), 41);
            EXPECT_EQ(player.timeText(), QStringLiteral("00:00:00"));
        }
    }
}

TEST_F(Player, TheTimerTickIsGuardedAndDoesNotRestartAfterTheEnd) {
    playRow(2);
    device.position = 135000;
    // At a position equal to the length, the tick closes the file and stops the timer, and the
    // same tick does not start the timer again.
    tick();
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_FALSE(player.Timer2().isActive());

    // A position that is no number goes to the error report; the timer
    // keeps running.
    playRow(2);
    device.positionReply = QStringLiteral("1:02");
    tick();
    // The unparsable position adds exactly one entry to the error report instead of showing a
    // message box.
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_TRUE(player.Timer2().isActive());
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ------------------------------------------------------------ transport

TEST_F(Player, PauseResumesAndStopClosesEverything) {
    playRow(1);
    // Pausing stops the refresh timer and resuming starts it again, so no position is polled while
    // paused.
    player.togglePause();
    EXPECT_EQ(player.state(), State::Paused);
    EXPECT_FALSE(player.Timer2().isActive());
    player.togglePause();
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_TRUE(player.Timer2().isActive());
    // Leaves the file paused for the stop below.
    player.togglePause();
    device.take();

    player.stop(); // while paused
    // Stop is sent before Close even while paused; the filter has removed queries and settings.
    EXPECT_EQ(ScriptedDevice::actions(device.take()), (QStringList{"Stop MyMp3", "Close MyMp3"}));
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_FALSE(video.shown);
    EXPECT_EQ(player.timeText(), QStringLiteral("00:00:00"));

    // A second stop, and a pause with nothing open, send nothing.
    player.stop();
    player.togglePause();
    EXPECT_TRUE(device.take().isEmpty());
}

TEST_F(Player, ARefusedPauseIsShownAndStillPauses) {
    playRow(2);
    device.open = false; // the device went away
    player.togglePause();
    EXPECT_EQ(messages.shown, QStringList{"error 259"});
    // The controller moves to Paused even though the pause command failed, and the failed resume
    // keeps it there.
    EXPECT_EQ(player.state(), State::Paused);
    messages.shown.clear();
    player.togglePause(); // resume refused: nothing changes
    EXPECT_EQ(messages.shown, QStringList{"error 259"});
    EXPECT_EQ(player.state(), State::Paused);
}

TEST_F(Player, NextAndPreviousWrapAndTheGridShowsWhatPlays) {
    player.next(); // from -1
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(started.last(), 0);
    player.previous();
    EXPECT_EQ(player.currentIndex(), 2);
    EXPECT_EQ(started.last(), 2);
    player.next();
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(player.state(), State::Playing);
    player.setCurrentIndex(1); // play() plays the current entry as it is
    player.play();
    // Each started entry, including the one started by the explicit play, is reported once to the
    // grid.
    EXPECT_EQ(started, (QList<int>{0, 2, 0, 1}));

    PlayListModel empty;
    // A second controller on the same device but with an empty list. Next, play and playEntry all
    // do nothing and leave the index at −1.
    PlaybackController idle{media, messages, errors, empty};
    device.take();
    idle.next();
    idle.play();
    idle.playEntry(0);
    EXPECT_TRUE(device.take().isEmpty());
    EXPECT_EQ(idle.currentIndex(), -1);
}

TEST_F(Player, KeysStepAndJump) {
    // Arrows act only with Control: Ctrl+Right is next and Ctrl+Left is previous. A key that is
    // not handled returns false.
    EXPECT_FALSE(player.handleKey(Qt::Key_Right, Qt::NoModifier));
    EXPECT_TRUE(player.handleKey(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_TRUE(player.handleKey(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_EQ(player.currentIndex(), 2);
    device.take();
    // The jump for a 90-minute file of 135000 frames is 500 frames, so PageDown seeks from 1000 to
    // 1500. The scripted seek moves the position, so PageUp goes back to 1000.
    device.position = 1000;
    EXPECT_TRUE(player.handleKey(Qt::Key_PageDown, Qt::ControlModifier));
    EXPECT_TRUE(device.sent.contains(QStringLiteral("seek MyMp3 to 1500")));
    EXPECT_TRUE(player.handleKey(Qt::Key_PageUp, Qt::ControlModifier));
    EXPECT_TRUE(device.sent.contains(QStringLiteral("seek MyMp3 to 1000")));
    EXPECT_FALSE(player.handleKey(Qt::Key_Up, Qt::ControlModifier));
}

// ------------------------------------------------------------ seeking

TEST_F(Player, JumpsKeepTheStateAndStopAtTheBounds) {
    // Each case gives the state before, the direction, the position in frames, the expected seek
    // target, the transport commands after the seek and the state after.
    const struct {
        const char* name;
        State before;
        bool forward;
        int position;
        int target;
        QStringList after; // actions after the seek
        State state;
    } cases[] = {
        {"back near start", State::Playing, false, 300, 1, {"play MyMp3"}, State::Playing},
        {"back", State::Playing, false, 5000, 4500, {"play MyMp3"}, State::Playing},
        {"forward paused",
         State::Paused,
         true,
         5000,
         5500,
         {"play MyMp3", "Pause MyMp3"},
         State::Paused},
        {"forward stopped", State::Stopped, true, 5000, 5500, {}, State::Stopped},
        // The seek lands on the end: the refresh closes the file and nothing
        // is played on a closed device.
        {"forward near end",
         State::Playing,
         true,
         134800,
         135000,
         {"Stop MyMp3", "Close MyMp3"},
         State::NotOpen},
    };
    for (const auto& c : cases) {
        playRow(2);
        // PausePlay and StopPlay set the starting state without closing the file.
        if (c.before == State::Paused)
            player.PausePlay();
        if (c.before == State::Stopped)
            player.StopPlay();
        device.position = c.position;
        device.take();
        const bool forward = c.forward;
        forward ? player.jumpForward() : player.jumpBack();
        QStringList expected{QStringLiteral("seek MyMp3 to %1").arg(c.target)};
        expected += c.after;
        EXPECT_EQ(ScriptedDevice::actions(device.take()), expected) << c.name;
        EXPECT_EQ(player.state(), c.state) << c.name;
        // The refresh timer runs only while playing.
        EXPECT_EQ(player.Timer2().isActive(), c.state == State::Playing) << c.name;
        EXPECT_TRUE(messages.shown.isEmpty()) << c.name;
    }
}

TEST_F(Player, BarClicksSeekWithinTheBarOnly) {
    // 30900 frames over 309 pixels of travel is 100 frames a pixel, so a click at x seeks to (x −
    // 5) × 100.
    device.lengthFrames = 30900;
    const struct {
        Qt::MouseButton button;
        int x;
        int target; // -1: nothing sent
    } cases[] = {
        {Qt::LeftButton, 4, -1},      {Qt::LeftButton, 5, 0},    {Qt::LeftButton, 159, 15400},
        {Qt::LeftButton, 313, 30800}, {Qt::LeftButton, 315, -1}, {Qt::RightButton, 159, -1},
    };
    for (const auto& c : cases) {
        playRow(2);
        player.seekOnBar(c.button, c.x);
        const QStringList sent = ScriptedDevice::actions(device.take());
        if (c.target < 0) {
            EXPECT_TRUE(sent.isEmpty()) << c.x;
            continue;
        }
        // A bar click always plays after the seek.
        EXPECT_EQ(sent,
                  (QStringList{QStringLiteral("seek MyMp3 to %1").arg(c.target), "play MyMp3"}))
            << c.x;
        EXPECT_EQ(player.state(), State::Playing);
    }
    // After CloseMedia, a click on the bar sends nothing.
    player.CloseMedia();
    device.take();
    player.seekOnBar(Qt::LeftButton, 100);
    EXPECT_TRUE(device.take().isEmpty());
}

TEST_F(Player, DraggingTheKnobSeeksOnReleaseAndRestoresTheState) {
    device.lengthFrames = 30900;
    playRow(2);
    // Grabbing stops playback and the timer, so refreshes cannot move the knob; the state from
    // before the grab comes back on release.
    player.grabKnob(Qt::LeftButton, 3);
    EXPECT_TRUE(player.dragging());
    EXPECT_EQ(player.state(), State::Stopped);
    EXPECT_FALSE(player.Timer2().isActive());
    // Moves count from the grab point: 103 − 3 = 100 pixels, so the knob goes to 41 + 100 = 141.
    player.dragKnob(103); // +100
    EXPECT_EQ(player.knobLeft(), 141);
    // A move of 400 would put the knob past the end of the bar and is dropped, so the knob keeps
    // its last valid place.
    player.dragKnob(3 + 400); // beyond the bar: not applied
    EXPECT_EQ(player.knobLeft(), 141);
    device.position = 20000;
    player.refreshTime(); // a refresh during the drag leaves the knob
    EXPECT_EQ(player.knobLeft(), 141);
    device.take();
    player.releaseKnob(Qt::LeftButton, 3);
    EXPECT_FALSE(player.dragging());
    // 100 pixels × 100 frames a pixel = 10000.
    EXPECT_EQ(ScriptedDevice::actions(device.take()).value(0),
              QStringLiteral("seek MyMp3 to 10000"));
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_TRUE(player.Timer2().isActive());

    // A paused file stays paused; closing the file ends a drag.
    player.PausePlay();
    // Grabbing at x 0 and moving to −200 asks for a knob 200 pixels left of its place, outside the
    // bar.
    player.grabKnob(Qt::LeftButton, 0);
    player.dragKnob(-200); // left of the bar: not applied
    EXPECT_EQ(player.knobLeft(), 141);
    player.releaseKnob(Qt::LeftButton, 0);
    EXPECT_EQ(player.state(), State::Paused);
    player.grabKnob(Qt::LeftButton, 0);
    // Closing the display window ends the drag and closes the file in one step.
    player.displayWindowClosed();
    EXPECT_FALSE(player.dragging());
    EXPECT_EQ(player.state(), State::NotOpen);
}

// ------------------------------------------------------------ other actions

TEST_F(Player, ClosingTheVideoWindowClosesTheDeviceAndResetsTheDisplay) {
    playRow(1);
    device.position = 30000;
    player.refreshTime();
    // closeWindow reaches the controller through the window's pointer back to it.
    video.closeWindow();
    EXPECT_FALSE(device.open);
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_EQ(player.timeText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(player.knobLeft(), 41);
    EXPECT_EQ(player.timeMarks(), QStringList(6, QStringLiteral("00:00")));
}

TEST_F(Player, TheEndOfTheRunClosesTheDeviceBeforeItsVideoWindow) {
    // The player's video output draws into the window: a window destroyed
    // under it took the whole program down with an X error.
    playRow(1);
    // The timer is running, so shutDown has to stop it too.
    player.Timer2().start();
    bool deviceOpenAtWindowClose = true;
    // Records whether the alias was still open at the moment the window closed.
    video.onClose = [&] {
        deviceOpenAtWindowClose = device.open;
    };
    player.shutDown();
    EXPECT_FALSE(device.open);
    EXPECT_EQ(video.closes, 1);
    EXPECT_FALSE(deviceOpenAtWindowClose);
    EXPECT_EQ(player.state(), State::NotOpen);
    EXPECT_FALSE(player.Timer2().isActive());
    EXPECT_TRUE(messages.shown.isEmpty());

    // Nothing open: nothing to close, no message, and a second call is harmless.
    device.take();
    // With nothing open, shutDown sends no command and does not close the window again.
    player.shutDown();
    EXPECT_EQ(ScriptedDevice::actions(device.take()), QStringList{});
    EXPECT_EQ(video.closes, 1);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Player, ADropAddsMediaFilesFromTheLastAndPlaysTheFirstAdded) {
    const QString a = dir.file(QStringLiteral("d.avi"));
    const QString c = dir.file(QStringLiteral("e.mp3"));
    for (const QString& name : {a, c}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // b.txt is neither created nor a media file, so it is skipped. Files are added from the last
    // in the drop, so e.mp3 becomes entry 3 and d.avi entry 4, and the first one added is played.
    player.filesDropped({a, dir.file(QStringLiteral("b.txt")), c});
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list.EntryPath(3), c);
    EXPECT_EQ(list.EntryPath(4), a);
    EXPECT_EQ(player.currentIndex(), 3);
    // The new entry is marked, and the list moves to it.
    EXPECT_TRUE(list.isMarked(3));
    EXPECT_EQ(list.currentPosition(), 3);
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_TRUE(device.sent.contains("open " + c + " type MPEGVideo Alias MyMp3"));

    device.take();
    player.filesDropped({dir.file(QStringLiteral("notes.txt"))});
    EXPECT_TRUE(device.take().isEmpty());
    EXPECT_EQ(list.count(), 5);

    // A named pipe or a folder named like a media file is not taken.
    const QString fifo = dir.file(QStringLiteral("x.mp3"));
    // A FIFO named like an .mp3 and a folder named like an .avi are both refused: only regular
    // files are taken, so neither is added nor opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.avi")));
    player.filesDropped({fifo, dir.file(QStringLiteral("folder.avi"))});
    EXPECT_TRUE(device.take().isEmpty());
    EXPECT_EQ(list.count(), 5);
}

TEST_F(Player, EjectTogglesTheDoor) {
    // The door commands go to cdaudio, which the scripted device accepts without an open alias.
    player.toggleDoor();
    player.toggleDoor();
    EXPECT_EQ(device.take(), (QStringList{"set cdaudio door open", "set cdaudio door closed"}));
    EXPECT_EQ(player.door(), PlaybackController::Door::Closed);
}

TEST_F(Player, AVolumeOutOfRangeIsIgnored) {
    // 60 lies beyond 51, where volumePercent already reaches 0. The setting is dropped, and the
    // next play goes through without a message.
    player.setVolume(60);
    playRow(2);
    EXPECT_EQ(player.state(), State::Playing);
    EXPECT_TRUE(messages.shown.isEmpty());
}

} // namespace
