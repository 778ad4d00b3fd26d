// The ring of recent frames and its replay: feeding, freezing, stepping past
// either end, and the panel and page mirroring it.
#include "motion/FrameRing.h"
#include "motion/ReplayPage.h"
#include "motion/ReplayPanel.h"
#include "platform/ui/PictureView.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Frame n is a small picture whose first pixel's red value is n.
QImage frame(int n) {
    // Only red carries the number, taken modulo 256. No test here feeds more than 50, so numberOf
    // reads back exactly n.
    QImage img(8, 6, QImage::Format_RGB888);
    img.fill(QColor(n % 256, 0, 0));
    return img;
}
int numberOf(const QImage& img) {
    // A null picture reads as 0, which is how the tables below write an empty slot or an empty
    // view.
    return img.isNull() ? 0 : qRed(img.pixel(0, 0));
}

void feedFrames(FrameRing& ring, int first, int last) {
    for (int n = first; n <= last; ++n)
        ring.feed(frame(n));
}

// Slots run 1 to 45. Frame 45 fills slot 45 and sets FrameRingIndex back to 0, so frames 46 to 50
// overwrite slots 1 to 5 while slot 6 still holds frame 6.
TEST(FrameRing, SlotsAreWrittenInTurnAndTheIndexWrapsAfter45) {
    FrameRing ring;
    feedFrames(ring, 1, 44);
    EXPECT_EQ(ring.FrameRingIndex, 44);
    ring.feed(frame(45));
    EXPECT_EQ(ring.FrameRingIndex, 0);
    feedFrames(ring, 46, 50);
    EXPECT_EQ(ring.FrameRingIndex, 5);
    EXPECT_EQ(numberOf(ring.slot(1)), 46);
    EXPECT_EQ(numberOf(ring.slot(5)), 50);
    EXPECT_EQ(numberOf(ring.slot(6)), 6);
    EXPECT_EQ(numberOf(ring.slot(45)), 45);
}

// After feed, drawing white over the caller's picture must leave slot 1 reading 7, so a slot may
// not follow later changes to the fed image.
TEST(FrameRing, ASlotKeepsItsPictureWhenTheFrameIsDrawnOnLater) {
    FrameRing ring;
    QImage live = frame(7);
    ring.feed(live);
    QPainter(&live).fillRect(live.rect(), Qt::white);
    EXPECT_EQ(numberOf(ring.slot(1)), 7);
}

// A key sequence from F5 and what the replay shows afterwards.
struct Steps {
    const char* keys; // 5 = F5, 0 = F10, 1 = F11
    int pos;
    int shown; // frame number in ImageEnView13, 0 for empty
    // Expected message as UTF-8, empty where a step has cleared it.
    const char* lts;
};

// Each row feeds frames 1 to 50 into a new ring, so slot p shows 45 + p up to p = 5 and p itself
// beyond. F5 sets position 0 yet shows slot 1. A step onto p of 1 or more shows slot p, while 0 or
// below shows nothing, as in "50011". F11 never changes the message; F10 onto -1 or -2 sets the
// message of row "50" and F10 onto 1 clears it.
TEST(FrameRing, SteppingFollowsTheSlotNumbersAndKeepsGoingPastEitherEnd) {
    const Steps table[] = {
        {"5", 0, 46, "..."},         {"51", 1, 46, "..."},
        {"511", 2, 47, "..."},       {"50", -1, 0, "到顶了！"},
        {"500", -2, 0, "到顶了！"},  {"5001", -1, 0, "到顶了！"}, // F11 does not clear the message
        {"50011", 0, 0, "到顶了！"}, {"500111", 1, 46, "到顶了！"},
        {"5111111", 6, 6, "..."}, // slot 6: the oldest frame, written before the wrap
        {"5110", 1, 46, ""},      // F10 clears the message
    };
    for (const Steps& t : table) {
        FrameRing ring;
        feedFrames(ring, 1, 50);
        for (const char* k = t.keys; *k; ++k) {
            if (*k == '5')
                ring.startReplay();
            else if (*k == '0')
                ring.stepBack();
            else
                ring.stepForward();
        }
        SCOPED_TRACE(t.keys);
        EXPECT_EQ(ring.ReplayPos, t.pos);
        EXPECT_EQ(numberOf(ring.panelPicture()), t.shown);
        EXPECT_EQ(ring.message(), QString::fromUtf8(t.lts));
    }
}

// Positions 1 to 45 show slots 1 to 45 on panel and page alike, and 46 and beyond show nothing on
// either. Coming back to 45 clears the message.
TEST(FrameRing, StepsBeyond45ShowNothingAndSayTheEndUntilSteppedBack) {
    FrameRing ring;
    feedFrames(ring, 1, 50);
    ring.startReplay();
    for (int i = 0; i < 45; ++i)
        ring.stepForward();
    EXPECT_EQ(numberOf(ring.panelPicture()), 45);
    EXPECT_EQ(numberOf(ring.pagePicture()), 45);
    ring.stepForward();
    ring.stepForward();
    EXPECT_EQ(ring.ReplayPos, 47);
    EXPECT_TRUE(ring.panelPicture().isNull());
    EXPECT_TRUE(ring.pagePicture().isNull());
    EXPECT_EQ(ring.message(), QStringLiteral("到底了！"));
    ring.stepBack();
    EXPECT_TRUE(ring.panelPicture().isNull()) << "46 is still past the end";
    ring.stepBack();
    EXPECT_EQ(numberOf(ring.panelPicture()), 45);
    EXPECT_EQ(ring.message(), QString());
}

// Three frames leave FrameRingIndex at 3. While frozen, feed changes nothing, so slot 4 stays
// null. After endReplay the next frame goes into slot 4, where the index stood.
TEST(FrameRing, FreezingStopsFeedingAndTheEndResumesAfterTheLastSlot) {
    FrameRing ring;
    feedFrames(ring, 1, 3);
    ring.startReplay();
    EXPECT_TRUE(ring.FrameRingFrozen);
    feedFrames(ring, 4, 10);
    EXPECT_EQ(ring.FrameRingIndex, 3);
    EXPECT_TRUE(ring.slot(4).isNull());
    ring.endReplay();
    EXPECT_FALSE(ring.panelVisible());
    ring.feed(frame(11));
    EXPECT_EQ(numberOf(ring.slot(4)), 11);
    ring.startReplay();
    EXPECT_EQ(numberOf(ring.panelPicture()), 1) << "a new replay starts at slot 1 again";
    EXPECT_EQ(ring.ReplayPos, 0);
}

// No frame fed, so slot 1 is null, yet F5 still shows the panel.
TEST(FrameRing, AnEmptyRingOpensThePanelOnAnEmptyPicture) {
    FrameRing ring;
    ring.startReplay();
    EXPECT_TRUE(ring.panelVisible());
    EXPECT_TRUE(ring.panelPicture().isNull());
}

TEST(ReplayViews, PanelAndPageMirrorTheRingAndForwardTheirButtons) {
    FrameRing ring;
    feedFrames(ring, 1, 50);
    QWidget host;
    ReplayPanel panel(&host);
    ReplayPage page;
    panel.bind(ring);
    page.bind(ring);
    host.show();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.Label52->text(),
              QStringLiteral("提示：用于查按下\"抓拍帖回放\"键之后前几秒的图像帧！"));

    ring.startReplay();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(numberOf(panel.ImageEnView13->picture()), 46);
    EXPECT_TRUE(page.ImageEnView14->picture().isNull()) << "the page is not touched by F5";

    // Panel Button5 and page Button2 each step forward, from 0 to 2. The page, left alone by F5,
    // now shows slot 2, frame 47.
    QTest::mouseClick(panel.Button5, Qt::LeftButton);
    QTest::mouseClick(page.Button2, Qt::LeftButton);
    EXPECT_EQ(ring.ReplayPos, 2);
    EXPECT_EQ(numberOf(page.ImageEnView14->picture()), 47);
    // Button4 and Button1 each step back, to -1, and the panel's lts label shows the ring's
    // message.
    QTest::mouseClick(panel.Button4, Qt::LeftButton);
    QTest::mouseClick(page.Button1, Qt::LeftButton);
    EXPECT_EQ(panel.lts->text(), QStringLiteral("到顶了！"));
    // Button6 ends the replay: the panel hides and the ring takes frames again.
    QTest::mouseClick(panel.Button6, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(ring.FrameRingFrozen);
}

} // namespace
