// The alarm page on the offscreen platform: the user's clicks on grid, wall
// and buttons, with a fake date picker and a recording preview opener (and
// the real preview window once).
#include "archive/AlarmList.h"
#include "archive/AlarmPage.h"
#include "archive/ThumbnailWall.h"
#include "motion/TFormtpbjyl.h"
#include "platform/ui/PictureView.h"
#include "test_AlarmFixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>

namespace {

// Fixture that builds the alarm folder, a list model over it, and a page whose date picker and
// preview opener are lambdas recording what they are asked. Members are constructed in declaration
// order, so f, list and the recording vectors already exist when page is built and its lambdas
// capture this.
class AlarmPageTest : public ::testing::Test {
protected:
    AlarmFolder f;
    // list is built from f's database, clock, message and error sinks and folder, so it must be
    // declared after f.
    AlarmList list{f.db, f.clock, f.messages, f.errors, f.dir.folder()};
    // Answers the fake picker gives, in order. nullopt stands for a cancelled picker, and an empty
    // queue also answers nullopt.
    std::vector<std::optional<QDate>> pickerAnswers;
    // Every initial date the page handed to the picker, in call order.
    std::vector<QDate> pickerAsked;
    // Every path the fake preview opener was given.
    QStringList previewed;
    AlarmPage page{list,
                   [this](QDate initial, QWidget*) -> std::optional<QDate> {
                       pickerAsked.push_back(initial);
                       if (pickerAnswers.empty())
                           return std::nullopt;
                       auto answer = pickerAnswers.front();
                       // Erasing the front makes each click take the next answer: with two answers
                       // queued, the second click gets the second one.
                       pickerAnswers.erase(pickerAnswers.begin());
                       return answer;
                   },
                   nullptr,
                   [this](const std::function<QString()>& path, QWidget*) {
                       // The path function is called at once, so previewed holds the path as it
                       // stood when the preview was requested.
                       previewed << path();
                   }};

    // visualRect and the mouse clicks need a laid-out, mapped view, so the page is shown at a
    // fixed size and the test stops if it is never exposed.
    void SetUp() override {
        page.resize(1100, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    void clickRow(int row) {
        // A row outside the viewport has a rect that no click can hit, so the row is scrolled into
        // view first.
        page.DBGrid1->scrollTo(list.index(row, 1));
        const QRect r = page.DBGrid1->visualRect(list.index(row, 1));
        QTest::mouseClick(page.DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
    }
    void doubleClickRow(int row) {
        clickRow(row); // the first click of a double click selects the row
        const QRect r = page.DBGrid1->visualRect(list.index(row, 1));
        QTest::mouseDClick(page.DBGrid1->viewport(), Qt::LeftButton, {}, r.center());
    }
    // position is a row of the wall's model, which differs from the grid row when a record has no
    // thumbnail.
    void clickThumbnail(int position) {
        auto* wall = page.ImageEnMView2;
        const QModelIndex index = wall->model()->index(position, 0);
        wall->scrollTo(index);
        QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, wall->visualRect(index).center());
    }
    // Returns -1 when the grid has no current index.
    int gridRow() const { return page.DBGrid1->selectionModel()->currentIndex().row(); }
};

TEST_F(AlarmPageTest, HasTheControlsOfThePage) {
    EXPECT_EQ(page.objectName(), QStringLiteral("alarmPage"));
    EXPECT_EQ(page.queryBox->title(), QStringLiteral("报警记录查询条件"));
    EXPECT_EQ(page.queryButton->text(), QStringLiteral("查询"));
    EXPECT_EQ(page.deleteButton->text(), QStringLiteral("删除"));
    EXPECT_EQ(page.pickFrom->text(), QStringLiteral(">>>"));
    EXPECT_EQ(page.pickTo->text(), QStringLiteral(">>>"));
    for (const char* name :
         {"alarmDateFrom", "alarmDateTo", "alarmDateFromPick", "alarmDateToPick", "alarmQuery",
          "alarmDelete", "DBGrid1", "ImageEnMView2", "alarmProgress"})
        EXPECT_NE(page.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    EXPECT_EQ(page.DBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(page.DBGrid1->selectionMode(), QAbstractItemView::SingleSelection);
    // The grid selects one whole row at a time and allows no editing of cells.
    EXPECT_EQ(page.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QPalette pal = page.DBGrid1->palette();
    // The inactive highlight must match the active one, or the row would lose its mark when the
    // focus moves to the wall or a button.
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight),
              pal.color(QPalette::Active, QPalette::Highlight))
        << "the selection stays visible without the focus";
    EXPECT_EQ(page.ImageEnMView2->selectionMode(), QAbstractItemView::SingleSelection);
    // The bar lies across the page under list and wall.
    EXPECT_GT(page.progressBar->geometry().top(), page.DBGrid1->geometry().bottom());
    // On the 1100-pixel page the bar must be wider than 990 pixels.
    EXPECT_GT(page.progressBar->width(), page.width() * 9 / 10);
}

// Every cell the grid shows is readable whole in its column: the text of a
// cell is as wide as the item delegate says, and the grid asks for no more
// than the column has. Checked at the first rows and at the 100 000th.
void expectVisibleCellsFit(const QTableView& grid, const char* where) {
    const int rows = grid.model()->rowCount();
    for (int c = 0; c < grid.model()->columnCount(); ++c) {
        // QTableView declares sizeHintForColumn protected, so it is called through a
        // QAbstractItemView reference, where it is public.
        const int needed = static_cast<const QAbstractItemView&>(grid).sizeHintForColumn(c);
        EXPECT_GE(grid.columnWidth(c), needed)
            << where << ": column " << c << " ("
            << grid.model()->headerData(c, Qt::Horizontal).toString().toStdString()
            << ") is narrower than its cells, " << rows << " rows";
        // The header's own hint is checked as well, so the column title is not truncated.
        EXPECT_GE(grid.columnWidth(c), grid.horizontalHeader()->sectionSizeHint(c))
            << where << ": the title of column " << c << " is cut";
    }
}

TEST_F(AlarmPageTest, EveryCellIsReadableUpToTheHundredThousandthRowAndColumnsCanBeWidened) {
    page.resize(1366, 700);
    f.addManyAlarms(100000, 3);
    f.addAlarm(2, QTime(23, 59, 58)); // a full two-digit hour
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // Lets the grid take in the new rows and column widths before they are measured.
    QApplication::processEvents();
    expectVisibleCellsFit(*page.DBGrid1, "the first rows");
    // The list shows as much as its columns need beside the wall.
    EXPECT_GE(page.splitter->sizes().at(0), page.DBGrid1->columnWidth(0) +
                                                page.DBGrid1->columnWidth(1) +
                                                page.DBGrid1->columnWidth(2));

    // Fetching until nothing is left loads all 100 001 rows (100 000 plus the one extra) before
    // the view scrolls to the bottom.
    while (list.canFetchMore())
        list.fetchMore();
    ASSERT_EQ(list.count(), 100001);
    page.DBGrid1->scrollToBottom();
    QApplication::processEvents();
    // A point 2 pixels in and 4 above the viewport's bottom falls in the first column of the last
    // visible row. Its six characters show the numbers have reached 100 000.
    EXPECT_EQ(page.DBGrid1->indexAt(QPoint(2, page.DBGrid1->viewport()->height() - 4))
                  .data()
                  .toString()
                  .size(),
              6)
        << "the last screen shows six-digit numbers";
    expectVisibleCellsFit(*page.DBGrid1, "the last rows");

    // The user drags a column wider.
    QHeaderView* header = page.DBGrid1->horizontalHeader();
    // The test only requires the path column to be Interactive; the drag below is made on the bjsj
    // column.
    EXPECT_EQ(header->sectionResizeMode(AlarmList::kPathColumn), QHeaderView::Interactive);
    const int before = page.DBGrid1->columnWidth(AlarmList::kBjsjColumn);
    // The right edge of the bjsj section in viewport coordinates, its start plus its width minus
    // one, is where a press grabs the resize handle.
    const int edge = header->sectionViewportPosition(AlarmList::kBjsjColumn) + before - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // The move carries LeftButton among the held buttons, so the header treats it as a drag and
    // not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, y),
                     header->viewport()->mapToGlobal(QPointF(edge + 40, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
    // A drag of 40 pixels widens the column by exactly 40.
    EXPECT_EQ(page.DBGrid1->columnWidth(AlarmList::kBjsjColumn), before + 40);
}

TEST_F(AlarmPageTest, OpeningRewritesTheDateFieldsAndShowsTheThumbnailsWithTheirTimes) {
    f.addAlarm(40);
    f.addAlarm(3, QTime(14, 2, 3));
    f.addAlarm(0, QTime(6, 7, 8));
    // The fields start with a stale date and text that is not a date, to show that opening the
    // page replaces both.
    page.dateFrom->setText(QStringLiteral("2020-01-01"));
    page.dateTo->setText(QStringLiteral("whatever"));

    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));

    EXPECT_EQ(page.dateFrom->text(), QStringLiteral("2026-11-11"));
    EXPECT_EQ(page.dateTo->text(), QStringLiteral("2026-12-11"));
    // Two of the three added alarms are listed, and the second row shows the number 2.
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(page.DBGrid1->model()->index(1, 0).data().toInt(), 2);
    EXPECT_EQ(gridRow(), 0) << "the list stands on its first row";
    EXPECT_EQ(page.ImageEnMView2->selectedImage(), 0);
    // Thumbnails arrive after the listing, so they are waited for separately.
    ASSERT_TRUE(waitForThumbnails(list));
    auto* wall = page.ImageEnMView2->model();
    EXPECT_EQ(wall->index(0, 0).data().toString(), QStringLiteral("时间:2026-12-08 14:02:03"));
    EXPECT_EQ(wall->index(1, 0).data().toString(), QStringLiteral("时间:2026-12-11 6:07:08"));
    EXPECT_EQ(wall->index(0, 0).data(Qt::DecorationRole).value<QImage>().size(), QSize(150, 112));
    EXPECT_EQ(page.progressBar->value(), 0) << "the bar is back at 0 once all have arrived";

    // The wall draws a black border, and the red frame around the selection.
    const QImage shot = page.ImageEnMView2->viewport()->grab().toImage();
    const QRect selected = page.ImageEnMView2->visualRect(wall->index(0, 0));
    const QRect other = page.ImageEnMView2->visualRect(wall->index(1, 0));
    const int frame = ThumbnailWall::kFrame;
    // A point one pixel inside the cell is red only on the selected thumbnail. A point kFrame
    // pixels in, past the red frame, is on the black border of both thumbnails.
    EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(1, 1)), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(frame, frame + 20)), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(other.topLeft() + QPoint(1, 1)), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(other.topLeft() + QPoint(frame, frame + 20)), QColor(Qt::black));
}

TEST_F(AlarmPageTest, TheRowNumberedFiveSelectsTheFifthThumbnailWhichOpensThePreviewOnIt) {
    std::vector<int> iids;
    for (int i = 0; i < 8; ++i)
        iids.push_back(f.addAlarm(2, QTime(11, i, 0)));
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // The first column numbers rows from 1, so grid row 4 shows 5.
    ASSERT_EQ(page.DBGrid1->model()->index(4, 0).data().toInt(), 5);

    clickRow(4);
    // Clicking a grid row selects the matching thumbnail without opening it.
    EXPECT_EQ(page.ImageEnMView2->selectedImage(), 4);
    EXPECT_TRUE(previewed.isEmpty()) << "selecting by the program opens nothing";

    // Returning the grid to row 0 lets the next check show the thumbnail click moving the grid
    // back to row 4.
    clickRow(0);
    clickThumbnail(4);
    EXPECT_EQ(previewed, QStringList{f.pathOf(iids[4])});
    EXPECT_EQ(gridRow(), 4) << "the grid follows the list to the record";

    // Clicking the selected thumbnail again opens the same record again.
    clickThumbnail(4);
    EXPECT_EQ(previewed.size(), 2);
    EXPECT_EQ(previewed.last(), f.pathOf(iids[4]));

    // A double click on a grid row opens the preview of that row's record.
    doubleClickRow(6);
    EXPECT_EQ(previewed.last(), f.pathOf(iids[6]));
}

TEST_F(AlarmPageTest, AMissingSecondFileStillPairsTheThirdRecordWithItsThumbnail) {
    const int first = f.addAlarm(1, QTime(9, 0, 1));
    // The record added with false gets no thumbnail, so the wall holds two images for three rows.
    f.addAlarm(1, QTime(9, 0, 2), false);
    const int third = f.addAlarm(1, QTime(9, 0, 3));
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));
    // With the middle record missing, grid row 2 maps to wall position 1.
    ASSERT_EQ(page.ImageEnMView2->model()->rowCount(), 2);
    EXPECT_EQ(page.ImageEnMView2->model()->index(1, 0).data().toString(),
              QStringLiteral("时间:2026-12-10 9:00:03"));

    clickRow(2);
    EXPECT_EQ(page.ImageEnMView2->selectedImage(), 1);
    clickRow(1); // no thumbnail: the selection stays where it was
    EXPECT_EQ(page.ImageEnMView2->selectedImage(), 1);

    // The mapping also runs the other way: wall position 1 brings the grid to row 2, and position
    // 0 to row 0.
    clickThumbnail(1);
    EXPECT_EQ(previewed, QStringList{f.pathOf(third)});
    EXPECT_EQ(gridRow(), 2);
    clickThumbnail(0);
    EXPECT_EQ(previewed.last(), f.pathOf(first));
    EXPECT_EQ(gridRow(), 0);
}

TEST_F(AlarmPageTest, QueryAndDeleteThroughTheButtons) {
    f.addAlarm(50);
    f.addAlarm(2);
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // An earlier from-date widens the range, so the query lists both alarms.
    page.dateFrom->setText(QStringLiteral("2026-10-01"));
    QTest::mouseClick(page.queryButton, Qt::LeftButton);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 2);
    ASSERT_TRUE(waitForThumbnails(list));
    EXPECT_EQ(page.ImageEnMView2->model()->rowCount(), 2);

    // Queues a yes for the confirmation the delete asks for.
    f.messages.answers = {true};
    QTest::mouseClick(page.deleteButton, Qt::LeftButton);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(page.ImageEnMView2->model()->rowCount(), 0);
    EXPECT_EQ(f.unsentCount(), 0);
    // Nothing left to click.
    page.DBGrid1CellClick();
    page.DBGrid1DblClick();
    page.ImageEnMView2ImageSelect(0);
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(AlarmPageTest, AfterADateThatIsNotADateClicksAndDeleteDoNoHarm) {
    f.addAlarm(2);
    f.addAlarm(1);
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));
    // A to-date that is not a date makes the query log one error and empty the grid. The wall
    // keeps its two thumbnails from before.
    page.dateTo->setText(QStringLiteral("yesterday"));
    QTest::mouseClick(page.queryButton, Qt::LeftButton);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(f.errors.entries().size(), 1);
    EXPECT_EQ(page.DBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(page.ImageEnMView2->model()->rowCount(), 2);

    // A leftover thumbnail has no grid row behind it, so clicking it opens nothing.
    clickThumbnail(1);
    page.DBGrid1CellClick();
    page.DBGrid1DblClick();
    EXPECT_TRUE(previewed.isEmpty());
    f.messages.answers = {true};
    QTest::mouseClick(page.deleteButton, Qt::LeftButton);
    ASSERT_TRUE(waitForListing(list));
    // A delete after the failed query removes no rows and logs a second error.
    EXPECT_EQ(f.rowCount(), 2) << "nothing deleted";
    EXPECT_EQ(f.errors.entries().size(), 2);
}

TEST_F(AlarmPageTest, TheDateButtonsShowWithTheFocusAndFillTheirField) {
    page.dateFrom->setText(QStringLiteral("2026-12-01"));
    page.dateTo->setText(QStringLiteral("2026-12-05"));
    // The page is made the active window so setFocus takes effect on the offscreen platform.
    QApplication::setActiveWindow(&page);
    page.dateFrom->setFocus();
    // Focus arrives through events, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.dateFrom->hasFocus(); }));
    // Only the pick button of the focused field is shown.
    EXPECT_TRUE(page.pickFrom->isVisible());
    EXPECT_FALSE(page.pickTo->isVisible());

    // OK: the day goes into the field and the focus on to the to-field.
    pickerAnswers = {QDate(2026, 11, 3)};
    page.pickFrom->click();
    // The picker is started at the clock's today, not at the date in the field.
    EXPECT_EQ(pickerAsked, std::vector<QDate>{QDate(2026, 12, 11)}) << "the picker opens on today";
    EXPECT_EQ(page.dateFrom->text(), QStringLiteral("2026-11-03"));
    EXPECT_TRUE(page.dateTo->hasFocus());
    EXPECT_FALSE(page.pickFrom->isVisible());
    EXPECT_TRUE(page.pickTo->isVisible());

    // Cancel: the field keeps its text; the button hides.
    page.pickTo->click();
    EXPECT_EQ(page.dateTo->text(), QStringLiteral("2026-12-05"));
    EXPECT_FALSE(page.pickTo->isVisible());

    pickerAnswers = {QDate(2026, 12, 24)};
    page.pickTo->click();
    EXPECT_EQ(page.dateTo->text(), QStringLiteral("2026-12-24"));
}

TEST_F(AlarmPageTest, TheRealPreviewShowsTheRecordsPicture) {
    f.addAlarm(1);
    const int second = f.addAlarm(1);
    page.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // A second page on the same list, built with an empty picker function and no preview opener,
    // opens the real preview window.
    AlarmPage real(list, {}, nullptr);
    // The list's current row chooses the record the preview shows.
    list.setCurrentRow(list.rowOf(second));
    QSize shown;
    QString title;
    // DBGrid1DblClick runs the preview as a modal dialog, so this callback runs inside its event
    // loop. It waits up to 5 seconds for the modal widget, reads the picture size and title, and
    // calls SpeedButton6Click before control returns to the test.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        if (auto* preview = qobject_cast<TFormtpbjyl*>(QApplication::activeModalWidget())) {
            shown = preview->ImageEnVect1->picture().size();
            title = preview->windowTitle();
            preview->SpeedButton6Click();
        }
    });
    real.DBGrid1DblClick();
    EXPECT_EQ(shown, QSize(640, 480));
    EXPECT_EQ(title, QStringLiteral("图片预览"));
}

} // namespace
