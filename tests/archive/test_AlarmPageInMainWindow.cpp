// The alarm page in the main window, wired as the program entry wires it:
// choosing the tab "报警画面显示" opens the page.
#include "FakeRegistryKey.h"
#include "TGlobal.h"
#include "TMainFrm.h"
#include "archive/AlarmList.h"
#include "archive/AlarmPage.h"
#include "test_AlarmFixture.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <memory>

namespace {

TEST(AlarmPageInMainWindow, ChoosingTheTabListsTheLastMonthEveryTime) {
    AlarmFolder f;
    TGlobal global(f.dir.file(QStringLiteral("kelvor")));
    FakeRegistryKey windowKey;
    ShellContext ctx{global, f.messages, f.errors, windowKey, f.clock, f.dir.folder()};
    TMainFrm frm(ctx);
    AlarmList list(f.db, f.clock, f.messages, f.errors, f.dir.folder());
    AlarmPage page(list, [](QDate, QWidget*) -> std::optional<QDate> { return std::nullopt; });
    auto* sheet = frm.PageControl1->findChild<QWidget*>(QStringLiteral("TabSheet3"));
    ASSERT_NE(sheet, nullptr);
    page.placeInto(*sheet);
    ctx.showAlarmPage = [&page] {
        page.ShowAlarmPage();
    };

    f.addAlarm(3);
    page.dateFrom->setText(QStringLiteral("typed"));
    frm.PageControl1->setCurrentIndex(2);
    EXPECT_EQ(frm.PageControl1->currentWidget(), sheet);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(page.dateFrom->text(), QStringLiteral("2026-11-11"));

    // Another page and back: the list is read again.
    f.addAlarm(0);
    frm.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 1);
    frm.PageControl1->setCurrentIndex(2);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 2);
    EXPECT_TRUE(waitForThumbnails(list));
    ctx.showAlarmPage = nullptr;
}

} // namespace
