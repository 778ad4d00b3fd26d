// The alarm page in the main window, wired as the program entry wires it:
// choosing the tab "报警画面显示" opens the page.
#include "archive/AlarmList.h"
#include "archive/AlarmPage.h"
#include "archive/ThumbnailWall.h"
#include "settings/TGlobal.h"
#include "shell/TMainFrm.h"
#include "support/FakeRegistryKey.h"
#include "test_AlarmFixture.h"

#include <QLineEdit>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <memory>

namespace {

// The frame and the alarm page are built apart and joined only through ctx.showAlarmPage, so
// choosing the tab is the only thing that starts a listing in this test.
TEST(AlarmPageInMainWindow, ChoosingTheTabListsTheLastMonthEveryTime) {
    AlarmFolder f;
    TGlobal global(f.dir.file(QStringLiteral("kelvor")));
    FakeRegistryKey windowKey;
    ShellContext ctx{global, f.messages, f.errors, windowKey, f.clock, f.dir.folder()};
    TMainFrm frm(ctx);
    AlarmList list(f.db, f.clock, f.messages, f.errors, f.dir.folder());
    // The date picker given to the page always answers with no date, so no dialog can open during
    // the test.
    AlarmPage page(list, [](QDate, QWidget*) -> std::optional<QDate> { return std::nullopt; });
    auto* sheet = frm.PageControl1->findChild<QWidget*>(QStringLiteral("TabSheet3"));
    ASSERT_NE(sheet, nullptr);
    page.placeInto(*sheet);
    // The hook captures page by reference, so it is cleared at the end of the test and no call can
    // reach page after page is gone.
    ctx.showAlarmPage = [&page] {
        page.ShowAlarmPage();
    };

    f.addAlarm(3);
    // Text typed into the From field beforehand shows that opening the page replaces the field
    // with the start of its last-month range rather than keeping what was typed.
    page.dateFrom->setText(QStringLiteral("typed"));
    // The listing runs in the background, so the test waits for it before it reads the grid.
    frm.PageControl1->setCurrentIndex(2);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(frm.PageControl1->currentWidget(), sheet);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(page.dateFrom->text(), QStringLiteral("2026-11-11"));

    // Another page and back: the list is read again.
    f.addAlarm(0);
    // Leaving the tab does not read the list again: the grid keeps one row even though a second
    // alarm now exists.
    frm.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 1);
    // Coming back to the tab runs the listing again, and it now finds both alarms.
    frm.PageControl1->setCurrentIndex(2);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 2);
    // Waiting for the thumbnails lets the background decoding end before the objects are
    // destroyed.
    EXPECT_TRUE(waitForThumbnails(list));
    ctx.showAlarmPage = nullptr;
}

// The window's skin (a style sheet) must not take the wall's tiled
// background.
TEST(AlarmPageInMainWindow, TheWallKeepsItsTiledBackgroundUnderTheWindowsSkin) {
    AlarmFolder f;
    TGlobal global(f.dir.file(QStringLiteral("kelvor")));
    FakeRegistryKey windowKey;
    ShellContext ctx{global, f.messages, f.errors, windowKey, f.clock, f.dir.folder()};
    TMainFrm frm(ctx);
    AlarmList list(f.db, f.clock, f.messages, f.errors, f.dir.folder());
    AlarmPage page(list, [](QDate, QWidget*) -> std::optional<QDate> { return std::nullopt; });
    page.placeInto(*frm.PageControl1->findChild<QWidget*>(QStringLiteral("TabSheet3")));
    ctx.showAlarmPage = [&page] {
        page.ShowAlarmPage();
    };
    f.addAlarm(1);
    // A fixed size leaves room below the single thumbnail, so there is background to sample.
    frm.resize(1100, 700);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    frm.PageControl1->setCurrentIndex(2);
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));

    // Beside and below the one thumbnail: nothing but the tiles' colours.
    ThumbnailWall* wall = page.ImageEnMView2;
    // grab() renders the viewport as it is drawn, including any style sheet it takes from the
    // window.
    const QImage shot = wall->viewport()->grab().toImage();
    const QRect item = wall->visualRect(wall->model()->index(0, 0));
    QSet<QRgb> colours;
    // Sampling starts 10 pixels below the item and takes every third pixel, so only the background
    // is read; the alpha byte is masked off to match the tile set.
    for (int y = item.bottom() + 10; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y) & 0xffffff);
    }
    const QSet<QRgb> tile{qRgb(214, 224, 238) & 0xffffff, qRgb(200, 212, 230) & 0xffffff,
                          qRgb(228, 236, 246) & 0xffffff};
    EXPECT_TRUE(colours.contains(qRgb(214, 224, 238) & 0xffffff)) << "no tile drawn";
    // QSet::contains(QSet) is true only when every sampled colour is a tile colour, so any colour
    // from the skin fails the check.
    EXPECT_TRUE(tile.contains(colours)) << "the wall's background is not only tiles";

    ctx.showAlarmPage = nullptr;
}

} // namespace
