// The alarm list on a real database in a temporary program folder, with a
// fixed clock, fake message boxes and snapshot files written as JPEG.
#include "archive/AlarmList.h"
#include "test_AlarmFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Each test gets a fresh folder, a database and a clock fixed at 2026-12-11 12:00, with an
// AlarmList over them. f is declared first so its members exist when list is built from them.
class AlarmListTest : public ::testing::Test {
protected:
    AlarmFolder f;
    AlarmList list{f.db, f.clock, f.messages, f.errors, f.dir.folder()};

    // Reads only the rows the model holds now, which after paging can be fewer than the whole
    // listing.
    std::vector<int> listedIids() const {
        std::vector<int> iids;
        for (int r = 0; r < list.count(); ++r)
            iids.push_back(list.record(r).iid);
        return iids;
    }
    // Reads the number column as shown, for comparison with the pxid stored in the database.
    std::vector<int> listedNumbers() const {
        std::vector<int> numbers;
        for (int r = 0; r < list.count(); ++r)
            numbers.push_back(list.index(r, AlarmList::kPxidColumn).data().toInt());
        return numbers;
    }
    // Joins the error texts for failure messages.
    QStringList errorTexts() const {
        QStringList texts;
        for (const auto& e : f.errors.entries())
            texts << e.text;
        return texts;
    }
};

TEST_F(AlarmListTest, OpeningListsTodayMinus30ToTodayNumbersThemAndShowsTheRange) {
    // The range is today minus 30 days through today. The alarm 31 days old is left out and keeps
    // a null pxid, while the one 30 days old (2026-11-11) is in.
    const int tooOld = f.addAlarm(31);
    const int first = f.addAlarm(30);
    const int middle = f.addAlarm(1);
    const int last = f.addAlarm(0);
    // The spy exists before ShowAlarmPage, so the range signal sent while listing is caught.
    QSignalSpy range(&list, &AlarmList::dateRangeShown);

    list.ShowAlarmPage();
    // The listing is built on a worker. waitForListing polls up to 20 seconds for it to finish.
    ASSERT_TRUE(waitForListing(list));

    EXPECT_EQ(listedIids(), (std::vector<int>{first, middle, last}));
    // Listed rows are numbered 1 to n in iid order, and the numbers are also written to pxid.
    EXPECT_EQ(listedNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.pxidOf(first), 1);
    EXPECT_EQ(f.pxidOf(last), 3);
    EXPECT_EQ(f.pxidOf(tooOld), std::nullopt) << "a row outside the range keeps what it had";
    ASSERT_EQ(range.count(), 1);
    EXPECT_EQ(range.at(0).at(0).toString(), QStringLiteral("2026-11-11"));
    EXPECT_EQ(range.at(0).at(1).toString(), QStringLiteral("2026-12-11"));
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.thumbnails().count(), 3);
    EXPECT_TRUE(f.errors.entries().isEmpty());
}

TEST_F(AlarmListTest, ALongListingReachesTheViewsAPageAtATimeAndIsNumberedWhole) {
    const int rows = 3 * AlarmList::kPage + 57;
    // All rows are two days old. addManyAlarms writes a file only where the index divides by 50:
    // 0, 50, 100 and so on.
    const std::vector<int> iids = f.addManyAlarms(rows, 2, 50);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));

    // The views see the first page, with the thumbnails of its files only.
    EXPECT_EQ(list.count(), AlarmList::kPage);
    // The first page holds only the files at indexes below kPage that divide by 50, kPage/50 of
    // them by the test's count.
    EXPECT_EQ(list.thumbnails().count(), AlarmList::kPage / 50);
    EXPECT_EQ(list.currentRow(), 0);
    // The whole listing is numbered all the same, in one go.
    EXPECT_EQ(f.pxidOf(iids.front()), 1);
    // pxid is written for every row of the listing, including rows whose page has not been
    // fetched.
    EXPECT_EQ(f.pxidOf(iids.back()), rows);

    // A view scrolled to the end takes the next page; the last one is short.
    std::vector<int> counts;
    // Each fetchMore adds one page. The third adds only the last 57 rows, after which canFetchMore
    // is false.
    while (list.canFetchMore()) {
        list.fetchMore();
        counts.push_back(list.count());
    }
    EXPECT_EQ(counts, (std::vector<int>{2 * AlarmList::kPage, 3 * AlarmList::kPage, rows}));
    EXPECT_EQ(list.record(rows - 1).iid, iids.back());
    EXPECT_EQ(list.index(rows - 1, AlarmList::kPxidColumn).data().toInt(), rows);
    ASSERT_TRUE(waitForThumbnails(list));
    // For n rows, the indexes 0, 50, … below n number (n+49)/50. For example, any n from 201 to
    // 250 gives 5.
    EXPECT_EQ(list.thumbnails().count(), (rows + 49) / 50);
    // The last thumbnail belongs to index rows - rows%50, the largest multiple of 50 below rows.
    EXPECT_EQ(list.thumbnails().recordAt(list.thumbnails().count() - 1), iids[rows - rows % 50]);

    // The wall asks on its own: rows without files are passed over until it
    // has grown.
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    const int before = list.thumbnails().count();
    ASSERT_TRUE(list.thumbnails().canFetchMore());
    list.thumbnails().fetchMore();
    EXPECT_EQ(list.thumbnails().count(), before + AlarmList::kPage / 50);
    EXPECT_TRUE(f.errors.entries().isEmpty()) << errorTexts().join('\n').toStdString();
}

TEST_F(AlarmListTest, AListingStartedAnewShowsOnlyTheNewOnesRows) {
    // 2000 rows from 20 days ago keep the first listing busy, so the query arrives while it is
    // still running.
    const std::vector<int> old = f.addManyAlarms(2000, 20);
    const int recent = f.addAlarm(1);
    // The query follows the opening before its listing has arrived.
    list.ShowAlarmPage();
    // The range starts at 2026-12-09, after the old rows' day, so only the recent alarm matches.
    list.QueryAlarms(QStringLiteral("2026-12-09"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));
    // The short extra wait lets any late result of the superseded listing arrive before the
    // checks.
    QTest::qWait(50); // anything of the first listing still on its way
    EXPECT_EQ(listedIids(), std::vector<int>{recent});
    EXPECT_FALSE(list.canFetchMore());
    EXPECT_EQ(f.pxidOf(recent), 1);
    EXPECT_TRUE(f.messages.shown.isEmpty());
    (void)old;
}

TEST_F(AlarmListTest, TheGridShowsNumberTimePathAndCameraUnderCentredTitles) {
    // Taken at 07:05:09 on 2026-12-09; the time cell shows the hour without a leading zero but
    // minutes and seconds with two digits.
    const int iid = f.addAlarm(2, QTime(7, 5, 9), true, QStringLiteral("大门"));
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.columnCount(), 4);
    const char* titles[] = {"序号", "时间", "目录", "摄像机"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(list.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(titles[c]));
        EXPECT_EQ(list.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  Qt::AlignCenter);
    }
    EXPECT_EQ(list.index(0, 0).data().toInt(), 1);
    EXPECT_EQ(list.index(0, 1).data().toString(), QStringLiteral("2026-12-09 7:05:09"));
    EXPECT_EQ(list.index(0, 2).data().toString(), f.pathOf(iid));
    EXPECT_EQ(list.index(0, 3).data().toString(), QStringLiteral("大门"));
    // Cells of the grid cannot be edited.
    EXPECT_FALSE(list.flags(list.index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(AlarmListTest, LimitedToOneCameraItListsNumbersAndDeletesThatCamerasSnapshotsOnly) {
    const int door = f.addAlarm(2, QTime(8, 0, 0), true, QStringLiteral("大门"));
    const int yard = f.addAlarm(2, QTime(8, 0, 1), true, QStringLiteral("院子"));
    const int door2 = f.addAlarm(1, QTime(9, 0, 0), true, QStringLiteral("大门"));
    // A row with an empty camera is listed with all cameras. camerasListed names each non-empty
    // camera once and leaves this one out.
    const int old = f.addAlarm(1, QTime(9, 0, 1), true, QString()); // an earlier version's
    QSignalSpy cameras(&list, &AlarmList::camerasListed);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(listedIids(), (std::vector<int>{door, yard, door2, old}));
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras[0][0].toStringList(),
              (QStringList{QStringLiteral("大门"), QStringLiteral("院子")}));

    // The filter takes effect with the next QueryAlarms, whose rows are numbered from 1 again.
    list.setCameraFilter(QStringLiteral("大门"));
    list.QueryAlarms(QStringLiteral("2026-12-01"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(listedIids(), (std::vector<int>{door, door2}));
    EXPECT_EQ(listedNumbers(), (std::vector<int>{1, 2}));
    ASSERT_TRUE(waitForThumbnails(list));

    const QString yardPath = f.pathOf(yard), oldPath = f.pathOf(old);
    // The fake message service answers the delete confirmation with yes.
    f.messages.answers = {true};
    // Only the listed rows and their files, those of the filtered camera, are deleted. The range
    // is then listed again.
    list.DeleteAllAlarms();
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(f.rowCount(), 2) << "the other camera's snapshots and the old one stay";
    EXPECT_TRUE(QFile::exists(yardPath));
    EXPECT_TRUE(QFile::exists(oldPath));

    // All cameras again: the rest is listed.
    list.setCameraFilter(std::nullopt);
    list.QueryAlarms(QStringLiteral("2026-12-01"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(listedIids(), (std::vector<int>{yard, old}));
}

TEST_F(AlarmListTest, AWiderQueryRenumbersOneToNInIidOrderAndTheListShowsTheNewNumbers) {
    // Insertion order and day order disagree on purpose.
    const int a = f.addAlarm(40);
    const int b = f.addAlarm(2);
    const int c = f.addAlarm(35);
    const int d = f.addAlarm(0);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // Only b (2 days) and d (today) fall in the opening's 30 days.
    EXPECT_EQ(listedNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(f.pxidOf(b), 1);

    // From 2026-10-01 all four are in range. Numbers follow iid, not date: a at 40 days ago comes
    // first and d last.
    list.QueryAlarms(QStringLiteral("2026-10-01"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));

    EXPECT_EQ(listedIids(), (std::vector<int>{a, b, c, d}));
    EXPECT_EQ(listedNumbers(), (std::vector<int>{1, 2, 3, 4}));
    for (int i : {a, b, c, d})
        EXPECT_EQ(f.pxidOf(i), list.record(list.rowOf(i)).pxid);
    EXPECT_EQ(list.thumbnails().count(), 4);

    // A narrower query numbers its own rows and leaves the others alone.
    list.QueryAlarms(QStringLiteral("2026-11-02"), QStringLiteral("2026-11-10"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(listedIids(), (std::vector<int>{c}));
    EXPECT_EQ(f.pxidOf(c), 1);
    EXPECT_EQ(f.pxidOf(d), 4);
    EXPECT_TRUE(f.messages.shown.isEmpty());
}

TEST_F(AlarmListTest, TheThreeMessages) {
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"", "2026-12-11", "开如日期不能为空！"},
        {"  ", "2026-12-11", "开如日期不能为空！"},
        {"2026-12-01", "", "结束日期不能为空！"},
        {"2020-01-01", "2020-01-31", "没有查询到您需要的记录！"},
        {"2026-12-11", "2026-12-01", "没有查询到您需要的记录！"}, // from after to
    };
    f.addAlarm(3);
    f.addAlarm(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case begins with a fresh opening, so two rows and two thumbnails are back before
        // the query.
        list.ShowAlarmPage();
        ASSERT_TRUE(waitForListing(list));
        ASSERT_TRUE(waitForThumbnails(list));
        f.messages.shown.clear();
        f.messages.titles.clear();

        list.QueryAlarms(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        ASSERT_TRUE(waitForListing(list));

        ASSERT_EQ(f.messages.shown, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(f.messages.titles, QStringList{QString()}) << "titled with the program's title";
        // The wall keeps the previous listing's thumbnails.
        EXPECT_EQ(list.thumbnails().count(), 2);
    }
    // An empty result leaves an empty list; a missing date leaves the list.
    list.QueryAlarms(QStringLiteral("2020-01-01"), QStringLiteral("2020-01-31"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.rowClicked(), -1);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // A missing start date shows its message and keeps the two rows of the opening.
    list.QueryAlarms(QString(), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(f.errors.entries().isEmpty());
}

TEST_F(AlarmListTest, EachThumbnailMeetsItsOwnRecordWhateverFilesAreMissing) {
    // Missing files at the second and at the last place.
    const struct {
        const char* name;
        std::vector<bool> files;
    } cases[] = {
        {"second missing", {true, false, true, true}},
        {"first and last missing", {false, true, true, false}},
        {"all there", {true, true, true, true}},
        {"none there", {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own AlarmFolder and AlarmList; the fixture's pair is not used here.
        AlarmFolder folder;
        AlarmList alarms(folder.db, folder.clock, folder.messages, folder.errors,
                         folder.dir.folder());
        std::vector<int> iids;
        for (size_t i = 0; i < c.files.size(); ++i)
            iids.push_back(folder.addAlarm(5, QTime(9, 0, int(i)), c.files[i]));
        alarms.ShowAlarmPage();
        ASSERT_TRUE(waitForListing(alarms));
        ASSERT_TRUE(waitForThumbnails(alarms));

        // The wall holds the records with files, in list order.
        std::vector<int> expected;
        for (size_t i = 0; i < c.files.size(); ++i)
            if (c.files[i])
                expected.push_back(iids[i]);
        ASSERT_EQ(alarms.thumbnails().count(), int(expected.size()));
        for (int p = 0; p < int(expected.size()); ++p) {
            const int row = alarms.rowOf(expected[size_t(p)]);
            EXPECT_EQ(alarms.thumbnails().recordAt(p), expected[size_t(p)]);
            EXPECT_EQ(alarms.thumbnails().captionAt(p),
                      QStringLiteral("时间:") + alarms.record(row).bjsj);
            EXPECT_FALSE(alarms.thumbnails().thumbnailAt(p).isNull());
            // Selecting the thumbnail moves the list to its record ...
            EXPECT_TRUE(alarms.thumbnailSelected(p));
            EXPECT_EQ(alarms.currentRow(), row);
            EXPECT_EQ(alarms.currentPath(), folder.pathOf(expected[size_t(p)]));
            // ... and a click on the record's row selects that thumbnail.
            EXPECT_EQ(alarms.rowClicked(), p);
        }
        // A record without a file has no thumbnail to select.
        for (size_t i = 0; i < c.files.size(); ++i) {
            if (c.files[i])
                continue;
            alarms.setCurrentRow(alarms.rowOf(iids[i]));
            EXPECT_EQ(alarms.rowClicked(), -1);
        }
        // A position that does not exist moves nothing.
        alarms.setCurrentRow(0);
        // A position past the end still returns true but leaves the current row where it is, and
        // recordAt gives -1 for it.
        EXPECT_TRUE(alarms.thumbnailSelected(int(expected.size())));
        EXPECT_EQ(alarms.currentRow(), 0);
        EXPECT_EQ(alarms.thumbnails().recordAt(int(expected.size())), -1);
    }
}

TEST_F(AlarmListTest, TheRowNumberedFiveSelectsTheFifthThumbnailWhichLeadsBackToIt) {
    std::vector<int> iids;
    for (int i = 0; i < 7; ++i)
        iids.push_back(f.addAlarm(3, QTime(10, i, 0)));
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    // The row is found by its pxid instead of assuming its index.
    int rowFive = -1;
    for (int r = 0; r < list.count(); ++r)
        if (list.record(r).pxid == 5)
            rowFive = r;
    ASSERT_GE(rowFive, 0);
    list.setCurrentRow(rowFive);
    // With all seven files present, the row numbered 5 is thumbnail position 4, counting from 0.
    EXPECT_EQ(list.rowClicked(), 4);
    list.setCurrentRow(0);
    EXPECT_TRUE(list.thumbnailSelected(4));
    EXPECT_EQ(list.currentRow(), rowFive);
    EXPECT_EQ(list.currentPath(), f.pathOf(iids[4]));
}

TEST_F(AlarmListTest, DeleteRemovesTheListedFilesWithTheirRowsAndLeavesTheOthersWhole) {
    // 60 days old, so outside the opening's range. noFile is listed but has no file.
    const int outside = f.addAlarm(60);
    const int a = f.addAlarm(2);
    const int b = f.addAlarm(1);
    const int noFile = f.addAlarm(0, QTime(1, 0, 0), false);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    const QString outsidePath = f.pathOf(outside), aPath = f.pathOf(a), bPath = f.pathOf(b);
    ASSERT_TRUE(waitForThumbnails(list));

    // No keeps everything.
    f.messages.answers = {false};
    list.DeleteAllAlarms();
    EXPECT_EQ(f.rowCount(), 4);
    EXPECT_TRUE(QFile::exists(aPath));
    EXPECT_EQ(f.messages.asked, QStringList{QStringLiteral("您确定要删除要删除报警画面显示")});
    EXPECT_EQ(f.messages.askTitles, QStringList{QStringLiteral("提示")});

    f.messages.answers = {true};
    list.DeleteAllAlarms();

    EXPECT_FALSE(QFile::exists(aPath));
    EXPECT_FALSE(QFile::exists(bPath));
    // The alarm of 60 days ago was not listed: file and row stay, and it is
    // still waiting to be mailed.
    EXPECT_TRUE(QFile::exists(outsidePath));
    // Only the unlisted row remains; the listed row without a file lost its row too.
    EXPECT_EQ(f.rowCount(), 1);
    EXPECT_EQ(f.pathOf(outside), outsidePath);
    // The remaining row still counts as unsent for the mail dispatcher.
    EXPECT_EQ(f.unsentCount(), 1);
    EXPECT_TRUE(list.isOpen());
    EXPECT_EQ(list.thumbnails().count(), 0);
    // The range is listed again: nothing is left of it.
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.rowClicked(), -1);
    EXPECT_FALSE(list.canPreview());
    EXPECT_FALSE(list.thumbnailSelected(0));
    EXPECT_TRUE(f.errors.entries().isEmpty()) << errorTexts().join('\n').toStdString();
    (void)noFile;
}

// Makes a file impossible to delete: a read-only folder for an ordinary
// user; root ignores permissions, so for root the file is made immutable.
class Undeletable {
public:
    // For a non-root user, the folder loses write permission, so no entry in it can be removed.
    // Root bypasses permissions, so the file gets the immutable flag, which only file systems with
    // the flag ioctl accept. ok() is false when the chosen step fails.
    explicit Undeletable(const QString& path) : m_path(path) {
        m_folder = QFileInfo(path).absolutePath();
        if (geteuid() != 0) {
            m_ok = QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
        m_ok = setImmutable(true);
    }
    // Gives the folder back owner read, write and execute, or clears the flag, so the temporary
    // folder can be removed after the test.
    ~Undeletable() {
        if (geteuid() != 0)
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        else
            setImmutable(false);
    }
    bool ok() const { return m_ok; }

private:
    // Reads the inode flags and then sets or clears only FS_IMMUTABLE_FL, keeping the rest.
    // Returns false if the open or either ioctl fails; the descriptor is closed either way.
    bool setImmutable(bool on) {
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QString m_path;
    QString m_folder;
    bool m_ok = false;
};

TEST_F(AlarmListTest, AFileThatCannotBeDeletedStaysAndIsReportedOnce) {
    f.addAlarm(2);
    const int stuck = f.addAlarm(1);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));
    const QString stuckPath = f.pathOf(stuck);
    // Set after the thumbnails have loaded and before the delete. Its destructor undoes it at the
    // end of the test, after a skip too.
    Undeletable guard(stuckPath);
    if (!guard.ok())
        GTEST_SKIP() << "this file system cannot make a file undeletable";

    f.messages.answers = {true};
    list.DeleteAllAlarms();

    EXPECT_TRUE(QFile::exists(stuckPath));
    // The other alarm's file and row are gone. The stuck file keeps its row and is reported in one
    // entry with count 1.
    EXPECT_EQ(f.rowCount(), 1) << "a file that stays keeps its row";
    EXPECT_EQ(f.pathOf(stuck), stuckPath);
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(listedIids(), std::vector<int>{stuck}) << "and stays listed";
    ASSERT_EQ(f.errors.entries().size(), 1);
    EXPECT_EQ(f.errors.entries().first().count, 1);
    EXPECT_TRUE(f.errors.entries().first().text.contains(stuckPath));
}

TEST_F(AlarmListTest, ADateThatIsNotADateIsReportedAndLaterActionsDoNoHarm) {
    const int a = f.addAlarm(2);
    f.addAlarm(1);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    ASSERT_TRUE(waitForThumbnails(list));

    // Month 13, day 45 is not a date. Unlike an empty date, it gives an error entry naming the
    // text instead of a message, and the list is left closed.
    list.QueryAlarms(QStringLiteral("2026-13-45"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));

    ASSERT_EQ(f.errors.entries().size(), 1);
    EXPECT_TRUE(f.errors.entries().first().text.contains(QStringLiteral("2026-13-45")));
    EXPECT_TRUE(f.messages.shown.isEmpty());
    EXPECT_FALSE(list.isOpen());
    EXPECT_EQ(list.count(), 0) << "the grid shows nothing";
    EXPECT_EQ(list.thumbnails().count(), 2) << "the wall keeps the previous thumbnails";

    // Clicks do nothing.
    EXPECT_EQ(list.rowClicked(), -1);
    EXPECT_FALSE(list.canPreview());
    EXPECT_FALSE(list.thumbnailSelected(0));
    EXPECT_EQ(list.currentPath(), QString());

    // "删除" ends with a report before deleting anything.
    f.messages.answers = {true};
    // Delete on the closed list adds a second error entry and removes nothing, despite the yes
    // answer.
    list.DeleteAllAlarms();
    EXPECT_EQ(f.errors.entries().size(), 2);
    EXPECT_EQ(f.rowCount(), 2);
    EXPECT_TRUE(QFile::exists(f.pathOf(a)));

    // A good query brings everything back.
    list.QueryAlarms(QStringLiteral("2026-12-01"), QStringLiteral("2026-12-11"));
    ASSERT_TRUE(waitForListing(list));
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.isOpen());
}

TEST_F(AlarmListTest, BitmapsAnywhereBelowSourcejpgGoOnTheNextOpening) {
    const QString root = f.dir.folder() + QStringLiteral("sourcejpg/");
    QDir(root).mkpath(QStringLiteral("sub/deeper"));
    QDir(root).mkpath(QStringLiteral(".hidden"));
    // Regular files ending in .bmp in any letter case are removed at any depth, including in a
    // hidden folder and with a hidden name.
    const QStringList bitmaps = {root + "2612110830052.bmp", root + "sub/A.BMP",
                                 root + "sub/deeper/.b.Bmp", root + ".hidden/c.bmp"};
    // Names that only contain bmp or end in .bmp.jpg or .bmpx are kept.
    const QStringList others = {root + "2612110830052.jpg", root + "sub/d.bmp.jpg",
                                root + "sub/bmp", root + "sub/e.bmpx"};
    for (const QString& p : bitmaps + others) {
        QFile file(p);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << p.toStdString();
        file.write("x");
    }
    // A folder named folder.bmp must survive the sweep.
    QDir(root).mkpath(QStringLiteral("folder.bmp"));

    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));

    for (const QString& p : bitmaps)
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    for (const QString& p : others)
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_TRUE(QFileInfo(root + "folder.bmp").isDir());
    EXPECT_TRUE(f.errors.entries().isEmpty());
}

TEST_F(AlarmListTest, RenumberingIsAllOrNothing) {
    const int a = f.addAlarm(3);
    const int b = f.addAlarm(2);
    const int c = f.addAlarm(1);
    QSqlQuery trigger(f.db.adoacccon);
    // The trigger refuses only c's pxid update. a and b stay null, so the numbering is written in
    // one transaction that is rolled back whole, and one error with the trigger's text is
    // reported.
    ASSERT_TRUE(trigger.exec(
        QStringLiteral("create trigger refuse_pxid before update of pxid on bjb when new.iid = %1 "
                       "begin select raise(abort, 'refused'); end")
            .arg(c)));

    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));

    ASSERT_EQ(f.errors.entries().size(), 1);
    EXPECT_TRUE(f.errors.entries().first().text.contains(QStringLiteral("refused")));
    EXPECT_EQ(f.pxidOf(a), std::nullopt);
    EXPECT_EQ(f.pxidOf(b), std::nullopt);
    // transaction() succeeds only when none is open on the connection; rollback ends the one just
    // begun.
    EXPECT_TRUE(f.db.adoacccon.transaction()) << "no transaction is left open";
    f.db.adoacccon.rollback();
}

TEST_F(AlarmListTest, AListingThatIsAlreadyNumberedWritesNothing) {
    f.addAlarm(3);
    f.addAlarm(2);
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    QSqlQuery trigger(f.db.adoacccon);
    // The trigger refuses any pxid update. A second opening with no error shows that numbers which
    // are already right are not written again.
    ASSERT_TRUE(
        trigger.exec(QStringLiteral("create trigger refuse_any before update of pxid on bjb "
                                    "begin select raise(abort, 'written'); end")));
    list.ShowAlarmPage();
    ASSERT_TRUE(waitForListing(list));
    EXPECT_TRUE(f.errors.entries().isEmpty());
    EXPECT_EQ(list.count(), 2);
}

} // namespace
