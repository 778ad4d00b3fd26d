// The player part of the playback page on the offscreen platform, driving the
// controller over a fake media device.
#include "platform/core/ErrorReport.h"
#include "player/FileListGrid.h"
#include "player/PlayListModel.h"
#include "player/PlaybackController.h"
#include "player/PlayerPanel.h"
#include "player/TFrmDisplayScr.h"
#include "player/media.h"
#include "support/FakeClock.h"
#include "support/FakeMci.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class Panel : public ::testing::Test {
protected:
    // Answers are looked up by exact command text. The length command is the same in both time
    // formats, so 5400000 serves as both the millisecond and the frame length, and the position
    // 2700000 is half of it. The panel is shown so that geometry and mouse events behave as on
    // screen.
    Panel() {
        errors.setEchoToStderr(false);
        mci.answers[QStringLiteral("status MyMp3 length")] = {0, QStringLiteral("5400000")};
        mci.answers[QStringLiteral("status MyMp3 position")] = {0, QStringLiteral("2700000")};
        mci.answers[QStringLiteral("status MyMp3 mode")] = {0, QStringLiteral("playing")};
        mci.answers[QStringLiteral("Where MyMp3 destination")] = {0, QStringLiteral("0 0 352 288")};
        panel.setController(player);
        panel.resize(640, 400);
        panel.show();
    }

    // Adds a file that exists and makes its row current.
    void addFile(const QString& name) {
        QFile file(dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The grid row is one above the list index.
        const int index = panel.sglist->AddPlayFile(file.fileName());
        panel.sglist->setCurrentCell(index + 1, 1);
    }
    // Looks up a child by object name, the way the controls below are checked.
    template <typename T> T* find(const char* name) {
        return panel.findChild<T*>(QString::fromUtf8(name));
    }

    TempDir dir;
    FakeMci mci;
    Media media{mci, TFrmDisplayScr::nativeClientSize};
    FakeMessageService messages;
    FakeClock clock;
    ErrorReport errors{clock};
    PlayListModel list;
    PlaybackController player{media, messages, errors, list};
    PlayerPanel panel;
};

TEST_F(Panel, HasTheControlsWithTheirHintsAndPlaces) {
    const struct {
        const char* name;
        const char* hint;
    } buttons[] = {
        {"playBtn", "播放/重新播放"}, {"pauseBtn", "暂停/继续"},
        {"stopBtn", "停止"},          {"prevBtn", "上一个"},
        {"BackBtn", "后退"},          {"StepBtn", "快进"},
        {"NextBtn", "下一个"},        {"EjectBtn", "弹出/关上CD-ROM"},
    };
    for (const auto& b : buttons) {
        auto* button = find<QToolButton>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.hint));
    }
    EXPECT_EQ(panel.lblTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(panel.lblTime->toolTip(), QStringLiteral("播放时间"));
    // The bar starts at x 41 and is 319 pixels wide; the 10-pixel knob leaves 309 pixels of
    // travel.
    EXPECT_EQ(panel.bar->geometry(), QRect(41, PlayerPanel::kBarTop, 319, 6));
    EXPECT_EQ(panel.dot->size(), QSize(10, 10));
    EXPECT_EQ(panel.dot->x(), 41);
    // The marks are Label6 to Label11 and the ticks Label18 to Label23. The ticks stand 61 pixels
    // apart from x 44, so the last one is at 349.
    for (int k = 0; k < 6; ++k) {
        auto* mark = find<QLabel>(QStringLiteral("Label%1").arg(6 + k).toUtf8().constData());
        auto* tick = find<QLabel>(QStringLiteral("Label%1").arg(18 + k).toUtf8().constData());
        ASSERT_TRUE(mark && tick) << k;
        EXPECT_EQ(mark->text(), QStringLiteral("00:00"));
        EXPECT_EQ(tick->text(), QStringLiteral("|"));
        EXPECT_EQ(tick->x(), 44 + 61 * k);
    }
    EXPECT_TRUE(panel.mnuShowPlaytime->isChecked());
    EXPECT_EQ(panel.sglist->objectName(), QStringLiteral("sglist"));
}

TEST_F(Panel, OnlyALeftPressOnATimeMarkMovesTheWindow) {
    // Counts the requests to move the window.
    QSignalSpy drag(&panel, &PlayerPanel::windowDragRequested);
    QTest::mousePress(panel.timeMarks[2], Qt::RightButton, {}, QPoint(3, 3));
    QTest::mousePress(panel.ticks[4], Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_EQ(drag.count(), 0);
    QTest::mousePress(panel.timeMarks[2], Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(panel.ticks[4], Qt::LeftButton, {}, QPoint(2, 2));
    // One request per left press: one on a mark and one on a tick.
    EXPECT_EQ(drag.count(), 2);
}

TEST_F(Panel, PlayingFromTheButtonMirrorsTimeMarksAndKnob) {
    addFile(QStringLiteral("a.mp3"));
    addFile(QStringLiteral("b.mp3"));
    // Row 1 is made current again, so the play button starts entry 0.
    panel.sglist->setCurrentCell(1, 1);
    QTest::mouseClick(panel.playBtn, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(u'|').toStdString();
    EXPECT_EQ(player.state(), PlaybackController::State::Playing);
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(panel.timeMarks[1]->text(), QStringLiteral("18:00"));
    EXPECT_EQ(panel.timeMarks[5]->text(), QStringLiteral("90:00"));

    player.refreshTime(); // half-way
    EXPECT_EQ(panel.lblTime->text(), QStringLiteral("00:45:00"));
    // 2700000 / 5400000 × 309 = 154.5, rounded to the even 154.
    EXPECT_EQ(panel.dot->x(), 41 + 154);

    mci.sent.clear();
    // x 159 maps to (159 − 5) × 5400000 / 309 = 2691262.1, and the fraction is dropped.
    QTest::mouseClick(panel.bar, Qt::LeftButton, {}, QPoint(159, 3));
    ASSERT_FALSE(mci.commands().isEmpty());
    EXPECT_EQ(mci.commands().first(), QStringLiteral("seek MyMp3 to 2691262"));

    // Choosing remaining time switches both the controller's time mode and the label's hint.
    panel.mnuShowlesttime->trigger();
    EXPECT_EQ(panel.lblTime->toolTip(), QStringLiteral("剩余时间"));
    EXPECT_EQ(player.timeMode(), PlaybackController::TimeMode::RemainingTime);
    EXPECT_TRUE(panel.mnuShowlesttime->isChecked());

    // The fake answers "mode" by a table: after the close it must fail.
    mci.answers[QStringLiteral("status MyMp3 mode")] = {MciErrDeviceNotOpen, {}};
    QTest::mouseClick(panel.stopBtn, Qt::LeftButton);
    EXPECT_EQ(player.state(), PlaybackController::State::NotOpen);
    EXPECT_EQ(panel.lblTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(panel.timeMarks[5]->text(), QStringLiteral("00:00"));
    EXPECT_EQ(panel.dot->x(), 41);
}

TEST_F(Panel, DraggingTheKnobMovesItAndSeeksOnRelease) {
    addFile(QStringLiteral("a.mp3"));
    QTest::mouseClick(panel.playBtn, Qt::LeftButton);
    // The press is near the knob's middle, and the move to x 105 is 100 pixels from it.
    QTest::mousePress(panel.dot, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(105, 5), panel.dot->mapToGlobal(QPointF(105, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.dot, &move);
    EXPECT_EQ(panel.dot->x(), 141);
    mci.sent.clear();
    QTest::mouseRelease(panel.dot, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_FALSE(mci.commands().isEmpty());
    // 100 × 5400000 / 309 = 1747572.8; the seek target drops the fraction.
    EXPECT_EQ(mci.commands().first(), QStringLiteral("seek MyMp3 to 1747572"));
    EXPECT_EQ(player.state(), PlaybackController::State::Playing);
}

TEST_F(Panel, TheDisplayWindowShowsVideosAndItsCloseStopsPlayback) {
    TFrmDisplayScr window;
    panel.attachDisplayWindow(window);
    addFile(QStringLiteral("a.mp3"));
    addFile(QStringLiteral("clip.avi"));
    // The player can only draw into a window that is on the screen.
    bool visibleAtOpen = false;
    // Captures whether the window is visible at the moment the open command is sent.
    mci.onSend = [&](const QString& command) {
        if (command.startsWith(QStringLiteral("open ")))
            visibleAtOpen = window.isVisible();
    };
    QTest::mouseClick(panel.playBtn, Qt::LeftButton);
    EXPECT_TRUE(visibleAtOpen);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.nativeSize(), QSize(352, 288));
    EXPECT_EQ(window.size(), QSize(358, 310));
    // The open for a video names the display panel's native window as its parent.
    EXPECT_TRUE(mci.commands().contains(
        QStringLiteral("open %1 type MPEGVideo Alias MyMp3 parent %2 Style 1073741824 shareable")
            .arg(dir.file(QStringLiteral("clip.avi")))
            .arg(window.ScrPnl->winId())));

    Q_EMIT window.previousRequested(); // plays the audio entry: the window closes
    EXPECT_EQ(player.currentIndex(), 0);
    // Entry 0 sits on grid row 1.
    EXPECT_EQ(panel.sglist->currentRow(), 1) << "the grid shows the entry playing";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(player.state(), PlaybackController::State::Playing);

    // Next goes to clip.avi, entry 1, and shows the window again.
    Q_EMIT window.nextRequested();
    EXPECT_EQ(panel.sglist->currentRow(), 2);
    EXPECT_TRUE(window.isVisible());
    // Closing the window stops playback and resets the time display.
    window.close();
    EXPECT_EQ(player.state(), PlaybackController::State::NotOpen);
    EXPECT_EQ(panel.lblTime->text(), QStringLiteral("00:00:00"));
}

} // namespace
