// The video display window on the offscreen platform: its frame, the picture
// layout with the placement the player sends for it through a fake media
// service, maximising, docking, sizing and moving by mouse drags, and the
// signals.
#include "platform/core/ErrorReport.h"
#include "player/PlayListModel.h"
#include "player/PlaybackController.h"
#include "player/TFrmDisplayScr.h"
#include "player/media.h"
#include "support/FakeClock.h"
#include "support/FakeMci.h"
#include "support/FakeMessageService.h"
#include "support/FakeVideoWindow.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Dock = TFrmDisplayScr::Dock;

// The blue the tests expect behind the title bar and behind each of the five sizing strips.
const QColor kBlue(0, 0, 255);

// Reads the colour set in the widget's palette, not painted pixels, so it works on the offscreen
// platform without any rendering.
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// Three passes of the event loop, so that events posted while earlier ones were handled, such as
// the resize and move events a geometry change queues, are also handled before a test checks the
// result.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A mouse event at a global position; the window's drags only use that.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global,
               Qt::MouseButton button = Qt::LeftButton) {
    // Follows Qt's convention: button() names the button that changed, so a move reports none, and
    // buttons() holds those still down, so a release reports none.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    // The local position is mapped from the global one, so a handler reading either gets the same
    // point.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), changed, held,
                      Qt::NoModifier);
    // sendEvent delivers at once to this widget, without the window system or a mouse grab, so the
    // target has to be the widget that would hold the mouse.
    QApplication::sendEvent(target, &event);
}

// Presses the left button in the middle of `handle`, moves by `delta` in two
// steps and releases there. The moves go to `handle`, which holds the mouse.
void drag(QWidget* handle, QPoint delta) {
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    // The final position the tests expect depends only on the total delta; the halfway move gives
    // the handler an intermediate step to process.
    sendMouse(handle, QEvent::MouseButtonPress, from);
    sendMouse(handle, QEvent::MouseMove, from + delta / 2);
    sendMouse(handle, QEvent::MouseMove, from + delta);
    // The release goes at the last move's point, so ending the drag adds no further offset.
    sendMouse(handle, QEvent::MouseButtonRelease, from + delta);
}

void doubleClick(QWidget* target) {
    const QPoint at = target->mapToGlobal(target->rect().center());
    // Qt's order for a double click is press, release, double-click, release; the first press and
    // release form a drag of zero length, so the window does not move before the double click
    // arrives.
    sendMouse(target, QEvent::MouseButtonPress, at);
    sendMouse(target, QEvent::MouseButtonRelease, at);
    sendMouse(target, QEvent::MouseButtonDblClick, at);
    sendMouse(target, QEvent::MouseButtonRelease, at);
}

// Each test gets its own fake device, player and form. The form asks the player to place the
// picture, and the player's placement reaches FakeMci as a put command, so tests read the form's
// layout through the commands FakeMci recorded.
class DisplayScrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps reported errors off stderr; FakeMessageService records what the user would be
        // shown.
        errors.setEchoToStderr(false);
        player.setVideoWindow(&video);
        // The form passes its panel's native window handle; the player sends a placement for the
        // open video and nothing while none is open.
        form.setPicturePlacement([this](quintptr window) { return player.placePicture(window); });
        // The lambda reads mainRect on each call, so a test moves the main window just by
        // assigning mainRect and then calling mainWindowMoved.
        form.setMainWindowGeometry([this] { return mainRect; });
    }
    // A shown top-level window is hidden before the fixture is destroyed.
    void TearDown() override { form.hide(); }

    // The player opens a video as playing a video entry does; the commands
    // it sent are forgotten.
    void openVideo() {
        // Answers for the status queries the player sends when it opens a video; the destination
        // of 352 by 288 matches the native size the tests pass to presentVideo.
        mci.answers[QStringLiteral("status MyMp3 length")] = {0, QStringLiteral("4000")};
        mci.answers[QStringLiteral("status MyMp3 position")] = {0, QStringLiteral("0")};
        mci.answers[QStringLiteral("Where MyMp3 destination")] = {0, QStringLiteral("0 0 352 288")};
        // The file has to exist: Media::ShortPath turns a missing file into an error word instead
        // of its path.
        QFile file(dir.file(QStringLiteral("a.avi")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        player.playEntry(entries.AddPlayFile(file.fileName()));
        ASSERT_TRUE(player.videoActive());
        ASSERT_TRUE(messages.shown.isEmpty());
        // Clearing the record makes placements() see only commands sent after the open.
        mci.sent.clear();
    }

    // Keeps only the placement commands, which Media::MciPutWindow sends as "put <alias> window at
    // x y width height".
    QStringList placements() const {
        QStringList list;
        for (const QString& c : mci.commands())
            if (c.startsWith(QLatin1String("put ")))
                list << c;
        return list;
    }

    // Shown at the given geometry, with the main window far away.
    void showAt(const QRect& geometry) {
        // Far from any position a test uses, so neither the opening placement nor the
        // snap-to-main-window rules move the form here.
        mainRect = QRect(-5000, -5000, 10, 10);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Set after show, because showing runs the opening placement, which would replace a
        // geometry set earlier.
        form.setGeometry(geometry);
        settle();
        ASSERT_EQ(form.geometry(), geometry);
    }

    // Members are built in this order and destroyed in reverse: media needs mci, errors needs
    // clock, the player needs media, messages, errors and entries, and the form, declared last, is
    // destroyed first, before the player its placement lambda calls.
    TempDir dir;
    FakeMci mci;
    // Given the form's nativeClientSize, so a placement without a size fills the panel's real
    // client area.
    Media media{mci, &TFrmDisplayScr::nativeClientSize};
    FakeMessageService messages;
    FakeClock clock;
    ErrorReport errors{clock};
    PlayListModel entries;
    PlaybackController player{media, messages, errors, entries};
    FakeVideoWindow video;
    // An on-screen main window for tests that never call showAt.
    QRect mainRect{100, 400, 500, 300};
    TFrmDisplayScr form;
};

TEST_F(DisplayScrTest, StartsHiddenWithItsFrameSizesAndColours) {
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.testAttribute(Qt::WA_QuitOnClose));
    // 305 by 253 is the frame before any video; the minimum of 150 by 140 is the floor the sizing
    // strips keep in TheStripsSizeTheWindow.
    EXPECT_EQ(form.size(), QSize(305, 253));
    EXPECT_EQ(form.minimumSize(), QSize(150, 140));
    EXPECT_EQ(background(&form), QColor(51, 51, 51));
    EXPECT_FALSE(form.isMaximisedMode());
    EXPECT_EQ(form.dockState(), Dock::None);

    // The title bar spans the full width and is 19 pixels tall, which is where the picture panel
    // and the side strips begin.
    EXPECT_EQ(form.TitleBar->geometry(), QRect(0, 0, 305, 19));
    EXPECT_EQ(background(form.TitleBar), kBlue);
    // The icon sits 3 pixels in and 2 down inside the title bar.
    EXPECT_EQ(form.Image3->mapTo(&form, QPoint(0, 0)), QPoint(3, 2));
    EXPECT_EQ(form.rateLb->text(), "比例");
    EXPECT_EQ(textColour(form.rateLb), QColor(Qt::white));
    EXPECT_EQ(form.TitleLb->text(), "标题");
    EXPECT_EQ(textColour(form.TitleLb), QColor(0, 255, 255));
    // The title starts right of the scale label's end, so the two never overlap.
    EXPECT_GE(form.TitleLb->x(), form.rateLb->x() + form.rateLb->width());

    // big1 and big2 share one place and only one of them shows at a time; while the window is not
    // maximised, big1 is the visible one.
    const struct {
        QToolButton* button;
        const char* hint;
        bool shown;
    } buttons[] = {
        {form.big1, "最大化", true}, {form.big2, "还原", false}, {form.sbtnClose, "关闭", true}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.hint));
        EXPECT_EQ(b.button->isVisibleTo(&form), b.shown) << b.hint;
        EXPECT_FALSE(b.button->icon().isNull()) << b.hint;
        EXPECT_GT(b.button->x(), form.TitleLb->x()) << b.hint << " is at the right";
        EXPECT_LE(b.button->x() + b.button->width(), 305) << b.hint;
    }
    EXPECT_EQ(form.big1->pos(), form.big2->pos());

    // The strips: 3 pixels wide, blue, along their edges.
    const struct {
        QLabel* strip;
        QRect inside; // the edge band the strip lies in
        Qt::CursorShape cursor;
    } strips[] = {{form.Label6, QRect(0, 19, 3, 234), Qt::SizeHorCursor},
                  {form.Label2, QRect(302, 19, 3, 234), Qt::SizeHorCursor},
                  {form.Label3, QRect(0, 250, 305, 3), Qt::SizeVerCursor},
                  {form.Label4, QRect(0, 250, 305, 3), Qt::SizeFDiagCursor},
                  {form.Label5, QRect(302, 19, 3, 234), Qt::SizeFDiagCursor}};
    for (const auto& s : strips) {
        const QString name = s.strip->objectName();
        EXPECT_TRUE(s.inside.contains(s.strip->geometry())) << name.toStdString();
        EXPECT_EQ(std::min(s.strip->width(), s.strip->height()), 3) << name.toStdString();
        EXPECT_EQ(background(s.strip), kBlue) << name.toStdString();
        EXPECT_EQ(s.strip->cursor().shape(), s.cursor) << name.toStdString();
    }
    // The corner handle ends at the corner.
    EXPECT_EQ(form.Label4->geometry().bottomRight(), QPoint(304, 252));
    // Label5 stops at row 249, just above the bottom band, so it does not cover Label4.
    EXPECT_EQ(form.Label5->geometry().bottom(), 249);

    // The panel fills what the strips and title bar leave: 305 minus 3 on each side gives 299, and
    // 253 minus 19 above and 3 below gives 231. With no native size known the whole free area is
    // used, as the layout table's "no native size" case also shows.
    EXPECT_EQ(form.ScrPnl->geometry(), QRect(3, 19, 299, 231));
    EXPECT_EQ(background(form.ScrPnl), QColor(Qt::black));
    // The panel gets its own native window, whose handle the form passes to the player for the
    // picture; nativeClientSize reads that window's client size.
    EXPECT_TRUE(form.ScrPnl->testAttribute(Qt::WA_NativeWindow));
    const WId panelWindow = form.ScrPnl->winId();
    EXPECT_NE(panelWindow, form.winId()) << "the panel has a window of its own";
    EXPECT_EQ(TFrmDisplayScr::nativeClientSize(panelWindow), QSize(299, 231));

    // Exactly two actions, in this order; the first is triggered later to emit previousRequested.
    ASSERT_EQ(form.contextMenu->actions().size(), 2);
    EXPECT_EQ(form.contextMenu->actions()[0]->text(), "上一个");
    EXPECT_EQ(form.contextMenu->actions()[1]->text(), "下一个");

    EXPECT_TRUE(mci.sent.empty()) << "nothing is placed before a video is open";
}

// A solid red icon keeps the same colour after any scaling, so the sampled pixel shows that the
// window icon was copied into Image3.
TEST_F(DisplayScrTest, ShowsTheWindowIcon) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    form.setWindowIcon(QIcon(pixmap));
    ASSERT_FALSE(form.Image3->pixmap().isNull());
    EXPECT_EQ(form.Image3->pixmap().toImage().pixelColor(8, 8), QColor(Qt::red));
}

// The free area is the client minus 3 pixels left and right, 19 on top and 3 below. The picture
// keeps the native aspect, is limited by whichever side runs out first, has the other side
// truncated and is centred in the spare length. Initial window 305 by 253: free 299 by 231;
// 231/288 is below 299/352, so height 231, width 231×352÷288 = 282.3 cut to 282, at x 3 +
// (299−282)÷2 = 11.
TEST(DisplayScrLayout, PanelKeepsThePicturesAspectInTheFreeArea) {
    const struct {
        const char* what;
        QSize client;
        QSize native;
        QRect panel;
        int percent; // picture width × 100 ÷ native width
    } cases[] = {
        {"natural size of 352 × 288", {358, 310}, {352, 288}, {3, 19, 352, 288}, 100},
        {"initial window", {305, 253}, {352, 288}, {11, 19, 282, 231}, 80},
        {"wider window, same height", {600, 310}, {352, 288}, {124, 19, 352, 288}, 100},
        {"narrow tall window", {200, 400}, {352, 288}, {3, 129, 194, 158}, 55},
        {"half size", {182, 166}, {352, 288}, {3, 19, 176, 144}, 50},
        {"double size", {710, 598}, {352, 288}, {3, 19, 704, 576}, 200},
        // 201 × 3 ÷ 2 = 301 (301.5) equals the free width: width-limited,
        // which gives the height 200, not 201.
        {"free width reached exactly", {307, 223}, {3, 2}, {3, 19, 301, 200}, 10033},
        {"portrait picture", {358, 310}, {288, 352}, {61, 19, 235, 288}, 81},
        {"no native size", {305, 253}, {0, 0}, {3, 19, 299, 231}, -1},
        {"unknown native size", {305, 253}, {-1, -1}, {3, 19, 299, 231}, -1},
    };
    // Narrow tall 200 by 400: free 194 by 378, width-limited, height 194×288÷352 = 158.7 cut to
    // 158, top 19 + (378−158)÷2 = 129. The portrait case is height-limited: width 288×288÷352 =
    // 235 at x 3 + 117÷2 = 61.
    for (const auto& c : cases) {
        const QRect panel = TFrmDisplayScr::pictureGeometry(c.client, c.native);
        EXPECT_EQ(panel, c.panel) << c.what;
        // Cases without a usable native size skip the scale check, which would divide by zero or
        // by a negative width.
        if (c.percent >= 0) {
            // Integer division, so 282×100÷352 = 80.1 counts as 80.
            EXPECT_EQ(panel.width() * 100 / c.native.width(), c.percent) << c.what;
        }
    }
    // The natural window size adds the frame around the picture: 6 in width for the two side
    // strips and 22 in height for the 19-pixel title bar and the 3-pixel bottom strip.
    EXPECT_EQ(TFrmDisplayScr::naturalSize(QSize(352, 288)), QSize(358, 310));
    EXPECT_EQ(TFrmDisplayScr::naturalSize(QSize(640, 480)), QSize(646, 502));
}

TEST_F(DisplayScrTest, AnOpenedVideoSizesTheHiddenWindowPlacesThePictureAndShowsTheScale) {
    openVideo();
    // On the hidden window, presentVideo resizes it to the natural size for the picture and shows
    // it.
    form.presentVideo(QSize(352, 288), QStringLiteral("/rec/2026-12-11/cam 1.avi"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(358, 310));
    // storedNaturalSize is the frame size naturalSize gives: 352+6 by 288+22.
    EXPECT_EQ(form.storedNaturalSize(), QSize(358, 310));
    EXPECT_EQ(form.nativeSize(), QSize(352, 288));
    EXPECT_EQ(form.TitleLb->text(), "/rec/2026-12-11/cam 1.avi");
    EXPECT_EQ(form.ScrPnl->geometry(), QRect(3, 19, 352, 288));
    EXPECT_EQ(form.rateLb->text(), "[100%]");
    ASSERT_FALSE(placements().isEmpty());
    // The placement is relative to the panel's own window, so it starts at 0 0 and carries the
    // panel's size.
    EXPECT_EQ(placements().last(), "put MyMp3 window at 0 0 352 288");
    EXPECT_TRUE(messages.shown.isEmpty());

    // Resizing lays the picture out again, each time with its placement.
    const struct {
        QSize window;
        QRect panel;
        const char* scale;
    } sizes[] = {{{600, 310}, {124, 19, 352, 288}, "[100%]"},
                 {{200, 400}, {3, 129, 194, 158}, "[55%]"},
                 {{305, 253}, {11, 19, 282, 231}, "[80%]"}};
    // Each size comes from the layout table; a resize runs the layout again, moves the panel,
    // updates the scale and sends one more placement with the panel's size.
    for (const auto& s : sizes) {
        form.resize(s.window);
        settle();
        EXPECT_EQ(form.ScrPnl->geometry(), s.panel) << s.scale;
        EXPECT_EQ(form.rateLb->text(), QString::fromUtf8(s.scale));
        EXPECT_EQ(placements().last(), QStringLiteral("put MyMp3 window at 0 0 %1 %2")
                                           .arg(s.panel.width())
                                           .arg(s.panel.height()));
        EXPECT_EQ(form.TitleBar->width(), s.window.width());
        // The close button stays 3 pixels from the right edge however wide the window becomes.
        EXPECT_EQ(form.sbtnClose->x() + form.sbtnClose->width() + 3, s.window.width());
        EXPECT_EQ(form.Label4->geometry().bottomRight(),
                  QPoint(s.window.width() - 1, s.window.height() - 1));
    }

    // A following video keeps the size of the visible window.
    form.presentVideo(QSize(640, 480), QStringLiteral("/rec/b.avi"));
    // 305 by 253 leaves 299 by 231 free; for 640 by 480, 299/640 is the smaller ratio, so width
    // 299, height 299×480÷640 = 224.25 cut to 224, top 19 + (231−224)÷2 = 22, and 299×100÷640
    // gives 46 percent.
    EXPECT_EQ(form.size(), QSize(305, 253));
    // The stored natural size follows the new video even though the visible window keeps its size.
    EXPECT_EQ(form.storedNaturalSize(), QSize(646, 502));
    EXPECT_EQ(form.ScrPnl->geometry(), QRect(3, 22, 299, 224));
    EXPECT_EQ(form.rateLb->text(), "[46%]");
}

TEST_F(DisplayScrTest, ARefusedPlacementIsShownAndTheScaleStays) {
    openVideo();
    form.presentVideo(QSize(352, 288), QStringLiteral("a.avi"));
    ASSERT_EQ(form.rateLb->text(), "[100%]");
    // Only the placement for a 352 by 288 panel is refused, which is the one the resize to 600 by
    // 310 sends.
    mci.answers.insert(QStringLiteral("put MyMp3 window at 0 0 352 288"),
                       {MciErrDeviceNotOpen, {}});
    mci.errorTexts.insert(MciErrDeviceNotOpen, QStringLiteral("设备未打开"));
    form.resize(600, 310);
    settle();
    // The device's error text reaches the user once, through the message service with the
    // information icon.
    ASSERT_EQ(messages.shown, QStringList{"设备未打开"});
    EXPECT_EQ(messages.icons.front(), MessageService::Icon::Information);
    EXPECT_EQ(form.rateLb->text(), "[100%]");
    // The panel still moves to its new geometry; only the placement was refused.
    EXPECT_EQ(form.ScrPnl->geometry(), QRect(124, 19, 352, 288));
}

TEST_F(DisplayScrTest, WithoutAnOpenVideoThePanelFollowsButNothingIsSent) {
    // No video is open, so the player has nothing to place.
    form.presentVideo(QSize(352, 288), QStringLiteral("a.avi"));
    form.resize(600, 310);
    settle();
    EXPECT_EQ(form.ScrPnl->geometry(), QRect(124, 19, 352, 288));
    EXPECT_TRUE(placements().isEmpty());
    // With no placement sent, the scale label keeps its initial text.
    EXPECT_EQ(form.rateLb->text(), "比例");

    // Hidden, nothing is placed either.
    openVideo();
    form.hide();
    // FormResize is called directly because a hidden window gets no resize event to run it; even
    // with a video open, the hidden form sends no placement.
    form.FormResize();
    EXPECT_TRUE(placements().isEmpty());
}

TEST_F(DisplayScrTest, MaximisesToTheScreenAndRestores) {
    showAt(QRect(120, 80, 358, 310));
    // Maximising fills the whole screen geometry, not only its available area.
    const QRect screen = form.screen()->geometry();

    // Each of these switches the mode; the two buttons show which way.
    const struct {
        const char* what;
        std::function<void()> toggle;
    } toggles[] = {
        {"double click on the title bar",
         [&] {
             doubleClick(form.TitleBar);
         }},
        {"double click on the scale",
         [&] {
             doubleClick(form.rateLb);
         }},
        {"double click on the icon",
         [&] {
             doubleClick(form.Image3);
         }},
        {"double click on the title",
         [&] {
             doubleClick(form.TitleLb);
         }},
        {"big1 or big2",
         [&] {
             // Clicks whichever of the two buttons is shown at the moment.
             QTest::mouseClick(form.isMaximisedMode() ? form.big2 : form.big1, Qt::LeftButton);
         }},
    };
    // Each way of toggling is used twice, so every one both maximises and restores; restoring must
    // give back the exact rectangle from before.
    for (const auto& t : toggles) {
        t.toggle();
        settle();
        EXPECT_TRUE(form.isMaximisedMode()) << t.what;
        EXPECT_EQ(form.geometry(), screen) << t.what;
        EXPECT_TRUE(form.big2->isVisible()) << t.what;
        EXPECT_FALSE(form.big1->isVisible()) << t.what;
        t.toggle();
        settle();
        EXPECT_FALSE(form.isMaximisedMode()) << t.what;
        EXPECT_EQ(form.geometry(), QRect(120, 80, 358, 310)) << t.what;
        EXPECT_TRUE(form.big1->isVisible()) << t.what;
        EXPECT_FALSE(form.big2->isVisible()) << t.what;
    }

    // The mode survives hiding and showing: the window stays on the screen.
    form.TitleBarDblClick();
    form.hide();
    form.show();
    settle();
    EXPECT_TRUE(form.isMaximisedMode());
    EXPECT_EQ(form.geometry(), screen);
    form.TitleBarDblClick();
    EXPECT_EQ(form.geometry(), QRect(120, 80, 358, 310));
}

TEST(DisplayScrDocking, RulesWhenTheVideoWindowMoves) {
    const QRect main(100, 300, 400, 300); // right edge 500
    const QSize v(200, 150);
    const struct {
        const char* what;
        QPoint at;
        QPoint placed;
        Dock dock;
    } cases[] = {
        {"at the right edge", {500, 300}, {500, 300}, Dock::Right},
        {"9 right and 9 below", {509, 309}, {500, 300}, Dock::Right},
        {"9 left and 9 above", {491, 291}, {500, 300}, Dock::Right},
        {"10 right of the edge", {510, 300}, {510, 300}, Dock::None},
        {"10 below the top", {500, 310}, {500, 310}, Dock::None},
        {"bottom 9 below the top", {200, 159}, {200, 150}, Dock::Above},
        {"bottom 9 above the top", {200, 141}, {200, 150}, Dock::Above},
        {"bottom 10 below the top", {200, 160}, {200, 160}, Dock::None},
        {"bottom 10 above the top", {200, 140}, {200, 140}, Dock::None},
        {"above, left edge at R", {500, 145}, {500, 150}, Dock::Above},
        {"above, left edge right of R", {501, 145}, {501, 145}, Dock::None},
        {"above, right edge at the left edge", {-100, 145}, {-100, 150}, Dock::Above},
        {"above, right edge left of it", {-101, 145}, {-101, 145}, Dock::None},
        {"far away", {900, 900}, {900, 900}, Dock::None},
    };
    // A window snaps right when its left edge is within 9 pixels of the right edge 500 and its top
    // within 9 of the top 300, and both coordinates are set. It snaps above when its bottom is
    // within 9 of 300 and its span overlaps 100 to 500, touching included (−100+200 = 100); then
    // only y becomes 300−150 = 150 and x stays.
    for (const auto& c : cases) {
        const auto p = TFrmDisplayScr::dockOnOwnMove(QRect(c.at, v), main);
        EXPECT_EQ(p.topLeft, c.placed) << c.what;
        EXPECT_EQ(p.dock, c.dock) << c.what;
    }
}

TEST(DisplayScrDocking, RulesWhenTheMainWindowMoves) {
    const QRect main(100, 300, 400, 300); // the new place; right edge 500
    const QSize v(200, 150);
    const struct {
        const char* what;
        Dock state;
        bool visible;
        QPoint at;
        QPoint placed;
        Dock dock;
    } cases[] = {
        {"free, comes near the right edge", Dock::None, true, {505, 295}, {500, 300}, Dock::Right},
        {"free, comes under it", Dock::None, true, {300, 155}, {300, 150}, Dock::Above},
        {"free, far", Dock::None, true, {520, 155}, {520, 155}, Dock::None},
        // Only a window over the main window's width is taken onto its top.
        {"free, bottom near the top but beside it",
         Dock::None,
         true,
         {-120, 150},
         {-120, 150},
         Dock::None},
        {"free, hidden", Dock::None, false, {505, 295}, {505, 295}, Dock::None},
        {"right follows", Dock::Right, true, {700, 20}, {500, 300}, Dock::Right},
        {"right, hidden: ends", Dock::Right, false, {700, 20}, {700, 20}, Dock::None},
        {"above follows", Dock::Above, true, {250, 0}, {250, 150}, Dock::Above},
        {"above, right of R: back to R", Dock::Above, true, {650, 0}, {500, 150}, Dock::Above},
        {"above, left of the window: back to its left",
         Dock::Above,
         true,
         {-300, 0},
         {-100, 150},
         Dock::Above},
        {"above, hidden: ends", Dock::Above, false, {250, 0}, {250, 0}, Dock::None},
    };
    // A docked, visible window follows whatever the distance: right docking puts it at (500, 300);
    // above docking sets y to 150 and clamps x between 100−200 = −100 and 500. A free window snaps
    // by the same 9-pixel rules as one being moved. While hidden nothing moves and any docking
    // ends.
    for (const auto& c : cases) {
        const auto p = TFrmDisplayScr::dockOnMainMove(c.state, c.visible, QRect(c.at, v), main);
        EXPECT_EQ(p.topLeft, c.placed) << c.what;
        EXPECT_EQ(p.dock, c.dock) << c.what;
    }
}

TEST(DisplayScrOpening, BesideTheMainWindowOrClearOfItsControls) {
    const QRect available(0, 0, 1366, 744); // a panel below
    const QSize v(358, 310);
    struct Case {
        const char* what;
        QRect main;
        QPoint at;
        Dock dock;
    };
    const Case cases[] = {
        {"room on the right: docked there", QRect(100, 100, 600, 400), QPoint(700, 100),
         Dock::Right},
        {"no room right, room above: docked above, centred over it", QRect(500, 400, 866, 300),
         QPoint(754, 90), Dock::Above},
        {"room only on the left", QRect(400, 100, 966, 600), QPoint(42, 100), Dock::None},
        {"the main window fills the screen: bottom-right corner of the work area",
         QRect(0, 0, 1366, 744), QPoint(1008, 434), Dock::None},
        {"maximised under a title bar", QRect(0, 19, 1366, 725), QPoint(1008, 434), Dock::None},
    };
    // Room on the right means 700+358 ≤ 1366. With no room there, 400−310 = 90 leaves room above,
    // centred at 500+(866−358)÷2 = 754. With room only on the left, 400−358 = 42, top aligned and
    // not docked. When nothing fits, the bottom-right corner of the work area: 1366−358 = 1008,
    // 744−310 = 434.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = TFrmDisplayScr::openingPlace(v, c.main, available);
        EXPECT_EQ(p.topLeft, c.at);
        EXPECT_EQ(p.dock, c.dock);
        const QRect placed(p.topLeft, v);
        EXPECT_TRUE(available.contains(placed)) << "always on the work area";
        // Never over the main window's tab bar (its top 30 pixels).
        EXPECT_FALSE(placed.intersects(QRect(c.main.x(), c.main.y(), c.main.width(), 30)));
    }
}

TEST_F(DisplayScrTest, ShowingPlacesTheWindowBesideTheMainWindowAndDocksIt) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    form.resize(358, 310);
    // The main window's right edge lies 300 in from its left, so the form opens against that edge,
    // top aligned, and docks right.
    mainRect = QRect(available.x() + 100, available.y() + 400, 300, 150);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.pos(), QPoint(mainRect.x() + 300, mainRect.y()));
    EXPECT_EQ(form.dockState(), Dock::Right);
}

TEST_F(DisplayScrTest, DraggingTheWindowSnapsToTheMainWindowWhichItThenFollows) {
    showAt(QRect(600, 350, 200, 150));
    form.setNativeSize(QSize(100, 100));  // a square picture, bare surface beside it
    mainRect = QRect(100, 100, 300, 200); // right edge 400
    EXPECT_EQ(form.dockState(), Dock::None);

    // By the title: from 600, 350 to 407, 93.
    drag(form.TitleLb, QPoint(-193, -257));
    // 600−193, 350−257 gives 407, 93, within 9 pixels of the main window's top right corner at
    // 400, 100, so both coordinates snap.
    EXPECT_EQ(form.pos(), QPoint(400, 100));
    EXPECT_EQ(form.dockState(), Dock::Right);

    mainRect.translate(30, -40);
    form.mainWindowMoved();
    // The main window now has its right edge at 430 and top at 60; the right-docked window follows
    // to that corner.
    EXPECT_EQ(form.pos(), QPoint(430, 60));
    EXPECT_EQ(form.dockState(), Dock::Right);

    // Pulled away by more than 9 pixels: free, and left where it was put.
    drag(form.TitleBar, QPoint(15, 0));
    // 445 is 15 from the right edge 430, beyond the 9-pixel reach.
    EXPECT_EQ(form.pos(), QPoint(445, 60));
    EXPECT_EQ(form.dockState(), Dock::None);
    mainRect.translate(0, 100);
    form.mainWindowMoved();
    // A free window ignores the main window's move and stays at 445, though the main window's top
    // is now 160.
    EXPECT_EQ(form.pos(), QPoint(445, 60));

    // Onto the top of the main window (top 160), by the bare surface.
    ASSERT_EQ(form.childAt(QPoint(10, 50)), nullptr);
    const QPoint surface = form.mapToGlobal(QPoint(10, 50));
    sendMouse(&form, QEvent::MouseButtonPress, surface);
    sendMouse(&form, QEvent::MouseMove, surface + QPoint(-255, -55));
    sendMouse(&form, QEvent::MouseButtonRelease, surface + QPoint(-255, -55));
    // 445−255, 60−55 gives 190, 5, whose bottom at 155 is within 9 of the top 160, so y becomes
    // 160−150 = 10 and x stays 190.
    EXPECT_EQ(form.pos(), QPoint(190, 10));
    EXPECT_EQ(form.dockState(), Dock::Above);
    mainRect.translate(-50, 20);
    form.mainWindowMoved();
    // The main window is now at 80, 180; the form keeps x 190, which lies within −120 to 380, and
    // takes y 180−150 = 30.
    EXPECT_EQ(form.pos(), QPoint(190, 30));

    // Hidden, the main window's move ends the docking.
    form.hide();
    form.mainWindowMoved();
    EXPECT_EQ(form.dockState(), Dock::None);
}

TEST_F(DisplayScrTest, AMaximisedWindowDoesNotDock) {
    showAt(QRect(400, 100, 200, 150));
    mainRect = QRect(100, 100, 300, 200);
    // 405, 105 is within 9 of the right edge 400 and the top 100, so the move snaps back to 400,
    // 100 and docks.
    form.move(405, 105);
    ASSERT_EQ(form.dockState(), Dock::Right);
    form.TitleBarDblClick();
    // Maximising ends the docking, so the main window's move below leaves the full-screen geometry
    // alone.
    EXPECT_EQ(form.dockState(), Dock::None);
    mainRect.translate(50, 50);
    form.mainWindowMoved();
    EXPECT_EQ(form.geometry(), form.screen()->geometry());
    form.TitleBarDblClick();
    // The restored rectangle is the snapped one, not the 405, 105 that was asked for.
    EXPECT_EQ(form.geometry(), QRect(400, 100, 200, 150));
}

TEST_F(DisplayScrTest, TheStripsSizeTheWindow) {
    const QRect start(200, 150, 300, 250);
    const struct {
        const char* strip;
        QPoint delta;
        QRect result;
    } cases[] = {
        {"Label6", {-20, 7}, {180, 150, 320, 250}},
        {"Label6", {40, 0}, {240, 150, 260, 250}},
        {"Label6", {250, 0}, {350, 150, 150, 250}}, // not narrower than 150
        {"Label2", {25, -9}, {200, 150, 325, 250}},
        {"Label2", {-200, 0}, {200, 150, 150, 250}},
        {"Label3", {11, 30}, {200, 150, 300, 280}},
        {"Label3", {0, -200}, {200, 150, 300, 140}}, // not lower than 140
        {"Label4", {10, 20}, {200, 150, 310, 270}},
        {"Label5", {-30, -40}, {200, 150, 270, 210}},
    };
    // Each case starts again from 200, 150, 300 by 250. Label6 moves the left edge and keeps the
    // right one at 500: a delta of 250 would leave 50, so the width stops at 150 and x becomes
    // 350. Label2 and Label3 change only width or height, Label4 and Label5 both, and a delta's
    // part along an unused axis is ignored.
    for (const auto& c : cases) {
        showAt(start);
        auto* strip = form.findChild<QLabel*>(QString::fromUtf8(c.strip));
        ASSERT_NE(strip, nullptr) << c.strip;
        drag(strip, c.delta);
        EXPECT_EQ(form.geometry(), c.result)
            << c.strip << " by " << c.delta.x() << "," << c.delta.y();
        EXPECT_EQ(form.TitleBar->width(), c.result.width()) << c.strip;
    }
    // resizedGeometry is the sizing rule on its own: a top edge moved down by 300 would leave a
    // negative height, so the height stops at 140 and the bottom stays at 250, giving y 110.
    EXPECT_EQ(TFrmDisplayScr::resizedGeometry(QRect(0, 0, 300, 250), Qt::TopEdge, {0, 300},
                                              QSize(150, 140)),
              QRect(0, 110, 300, 140));
}

TEST_F(DisplayScrTest, ThePictureAndTheRightButtonDoNotMoveTheWindow) {
    showAt(QRect(200, 150, 300, 250));
    // Dragging on the picture panel leaves the window in place.
    drag(form.ScrPnl, QPoint(40, 40));
    EXPECT_EQ(form.pos(), QPoint(200, 150));

    const QPoint at = form.TitleLb->mapToGlobal(QPoint(5, 5));
    // A right-button drag on the title does not move the window either; only the left button drags
    // it.
    sendMouse(form.TitleLb, QEvent::MouseButtonPress, at, Qt::RightButton);
    sendMouse(form.TitleLb, QEvent::MouseMove, at + QPoint(40, 40), Qt::RightButton);
    sendMouse(form.TitleLb, QEvent::MouseButtonRelease, at + QPoint(40, 40), Qt::RightButton);
    EXPECT_EQ(form.pos(), QPoint(200, 150));
}

TEST_F(DisplayScrTest, ContextMenuAndKeysAskForTheOtherEntriesAndJumps) {
    QSignalSpy previous(&form, &TFrmDisplayScr::previousRequested);
    QSignalSpy next(&form, &TFrmDisplayScr::nextRequested);
    QSignalSpy back(&form, &TFrmDisplayScr::backRequested);
    QSignalSpy forward(&form, &TFrmDisplayScr::forwardRequested);
    // All four counts in one vector, so each step checks every signal at once and catches any
    // extra emission.
    const auto counts = [&] {
        return std::vector<qsizetype>{previous.size(), next.size(), back.size(), forward.size()};
    };

    showAt(QRect(200, 150, 300, 250));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(50, 50),
                              form.mapToGlobal(QPoint(50, 50)));
    // sendEvent returns while the menu is visible, so the menu opens without a blocking event
    // loop.
    QApplication::sendEvent(form.ScrPnl, &request);
    EXPECT_TRUE(form.contextMenu->isVisible()) << "a right click on the picture opens the menu";
    form.contextMenu->actions()[0]->trigger();
    form.contextMenu->hide();
    EXPECT_EQ(counts(), (std::vector<qsizetype>{1, 0, 0, 0}));
    form.nextAction->trigger();
    EXPECT_EQ(counts(), (std::vector<qsizetype>{1, 1, 0, 0}));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<qsizetype> after;
    } keys[] = {
        {Qt::Key_Left, Qt::ControlModifier, {2, 1, 0, 0}},
        {Qt::Key_Right, Qt::ControlModifier, {2, 2, 0, 0}},
        {Qt::Key_PageUp, Qt::ControlModifier, {2, 2, 1, 0}},
        {Qt::Key_PageDown, Qt::ControlModifier, {2, 2, 1, 1}},
        {Qt::Key_Left, Qt::NoModifier, {2, 2, 1, 1}},
        {Qt::Key_PageDown, Qt::ShiftModifier, {2, 2, 1, 1}},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, {2, 2, 1, 1}},
    };
    // The counts accumulate: Ctrl with Left, Right, PageUp and PageDown emits previous, next, back
    // and forward, while the same keys without Ctrl, with Shift instead or with Alt added emit
    // nothing.
    for (const auto& k : keys) {
        QTest::keyClick(&form, k.key, k.modifiers);
        EXPECT_EQ(counts(), k.after) << "key " << k.key << " modifiers " << k.modifiers.toInt();
    }
}

TEST_F(DisplayScrTest, ClosingTheWindowAsksToStopPlayback) {
    QSignalSpy closed(&form, &TFrmDisplayScr::closed);
    showAt(QRect(200, 150, 300, 250));
    QTest::mouseClick(form.sbtnClose, Qt::LeftButton);
    // The close button emits closed once and hides the window.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(form.isVisible());

    // Hiding is not closing.
    form.show();
    // hide alone emits nothing; close emits each time it is called.
    form.hide();
    EXPECT_EQ(closed.size(), 1);
    form.show();
    form.close();
    EXPECT_EQ(closed.size(), 2);
    // The same window comes back with the same picture window.
    const WId panel = form.ScrPnl->winId();
    form.show();
    EXPECT_EQ(form.ScrPnl->winId(), panel);
}

} // namespace
