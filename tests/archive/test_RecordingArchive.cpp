// The recording archive on the real playback page and a copy of the build's
// database: the query by date, deleting selected and all listed recordings,
// the purge while saving video is off, the failure box, the player's current
// entry while entries go, and the page's date fields.
#include "ArchiveDb.h"
#include "support/FakeClock.h"
#include "support/FakeMessageService.h"

#include "archive/ArchivePlayerPort.h"
#include "archive/FileRemoval.h"
#include "archive/FolderOpener.h"
#include "archive/RecordingArchive.h"
#include "platform/core/ErrorReport.h"
#include "player/FileListGrid.h"
#include "player/PlayList.h"
#include "player/PlayListModel.h"
#include "player/PlayerPanel.h"
#include "settings/TGlobal.h"
#include "shell/PlaybackPage.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 literals, for the non-ASCII captions and messages and for the date
// texts.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const QDate kToday(2026, 12, 11);

// Records each folder it is asked to open and always reports success, so the test can check the
// exact path.
class FakeFolderOpener final : public FolderOpener {
public:
    bool openFolder(const QString& folder) override {
        opened << folder;
        return true;
    }
    QStringList opened;
};

// A player that has entry `current` open when `open` is set; closing is
// recorded with the files that were still there at that moment.
class FakePlayer final : public ArchivePlayerPort {
public:
    // current is -1 when no entry is selected; the archive reads it and writes it back as entries
    // before it are removed.
    int currentIndex() const override { return current; }
    void setCurrentIndex(int index) override { current = index; }
    bool fileOpen() const override { return open; }
    // Closing is only counted, so a test can tell whether the archive closed the open file before
    // deleting it.
    void closeFile() override {
        open = false;
        ++closed;
    }
    int current = -1;
    bool open = false;
    int closed = 0;
};

// Members are built in declaration order, and archive is built last from the members above it: the
// copied database, the clock fixed at kToday noon, the real playback page and the play list.
struct Archive : ::testing::Test {
    ArchiveDb store;
    FakeClock clock{QDateTime(kToday, QTime(12, 0))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    TGlobal global{store.dir.file(QStringLiteral("kelvor"))};
    FakeFolderOpener folders;
    PlayListModel list;
    PlaybackPage page;
    FakePlayer player;
    RecordingArchive archive{global, store.db, clock, messages, errors, folders, page, list};
    // Filled from the entryRemoved signal, so the order of removals can be checked.
    QList<int> removed;                       // every entry removed, in order
    // The confirm hook returns this: true removes the files with their entries, false removes only
    // the entries, and nullopt cancels everything.
    std::optional<bool> confirmAnswer = true; // OK with the box ticked
    int confirmations = 0;

    Archive() {
        errors.setEchoToStderr(false);
        // The grid is bound to list, so the grid's rows follow the list's entries.
        page.playerPanel->sglist->setPlayList(&list);
        QObject::connect(&list, &PlayListModel::entryRemoved, [this](int k) { removed << k; });
        // The recording folder is set here; the folder-opening test expects exactly this path.
        global.strzxylj = store.recordingFolder();
        archive.setPlayer(&player);
        // This replaces the real confirmation dialog and counts how often it is reached.
        archive.setConfirmDelete([this] {
            ++confirmations;
            return confirmAnswer;
        });
    }

    FileListGrid& grid() { return *page.playerPanel->sglist; }
    QStringList listed() { return list.count() ? pathsOf(list) : QStringList(); }
    static QStringList pathsOf(const PlayListModel& entries) {
        QStringList paths;
        for (int i = 0; i < entries.count(); ++i)
            paths << entries.EntryPath(i);
        return paths;
    }
    void query(const QString& from, const QString& to) {
        page.dateFrom->setText(from);
        page.dateTo->setText(to);
        archive.QueryRecordings();
    }
    // Rows are 1-based as the grid shows them, while model indexes are 0-based, hence top - 1;
    // columns 0 and 1 are selected.
    void selectRows(int top, int bottom) {
        QAbstractItemModel* model = grid().model();
        grid().selectionModel()->select(
            QItemSelection(model->index(top - 1, 0), model->index(bottom - 1, 1)),
            QItemSelectionModel::ClearAndSelect);
    }
    // Six recordings of the last days, listed.
    QStringList listSix() {
        QStringList paths;
        // i from 0 to 5 gives days -6 to -1, all inside the default range, so an empty query lists
        // all six in insertion order.
        for (int i = 0; i < 6; ++i)
            paths << store.addRecording(kToday.addDays(-6 + i));
        query({}, {});
        EXPECT_EQ(listed(), paths);
        return paths;
    }
};

// ------------------------------------------------------------------ query

struct QueryCase {
    const char* name;
    const char* from; // "" leaves the field empty
    const char* to;
    const char* expectFrom; // the field's text afterwards
    const char* expectTo;
    QList<int> listed; // indexes into the recordings below
};

class ArchiveQuery : public Archive, public ::testing::WithParamInterface<QueryCase> {};

// Row 2 has no file and row 4 is being written, so neither of them appears in any range.
TEST_P(ArchiveQuery, ListsFinishedRecordingsWhoseFilesExist) {
    const QueryCase& c = GetParam();
    const QStringList recordings = {
        store.addRecording(kToday.addDays(-40)),           // 0: before the default range
        store.addRecording(kToday.addDays(-30)),           // 1: first day of the default range
        store.addRecording(kToday.addDays(-10), 1, false), // 2: its file is gone
        store.addRecording(kToday.addDays(-10)),           // 3
        store.addRecording(kToday.addDays(-2), 0),         // 4: being written
        store.addRecording(kToday),                        // 5
    };
    // Something listed before is replaced.
    list.AddPlayFile(q("/elsewhere/song.mp3"));

    // An empty C string becomes an empty QString, which leaves the field empty.
    query(q(c.from), q(c.to));

    QStringList expected;
    for (int i : c.listed)
        expected << recordings[i];
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(page.dateFrom->text(), q(c.expectFrom));
    EXPECT_EQ(page.dateTo->text(), q(c.expectTo));
    // The grid shows the same entries, numbered from 1.
    for (int i = 0; i < expected.size(); ++i) {
        // GetListCell takes a column caption and a 1-based row.
        EXPECT_EQ(grid().GetListCell(q("全名"), i + 1), expected[i]);
        EXPECT_EQ(grid().GetListCell(q("No."), i + 1), QString::number(i + 1));
    }
    // No case opens a message box, not even the unreadable date.
    EXPECT_TRUE(messages.shown.isEmpty());
}

// With kToday at 2026-12-11, an empty From becomes 2026-11-11, so day -30 is inside the range and
// day -40 (2026-11-01) is outside; both ends count, as BothEndsIncluded shows with day -10,
// 2026-12-01.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ArchiveQuery,
    ::testing::Values(
        QueryCase{"EmptyFieldsGetTheLast30Days", "", "", "2026-11-11", "2026-12-11", {1, 3, 5}},
        QueryCase{"EmptyFromFieldOnly", "", "2026-12-01", "2026-11-11", "2026-12-01", {1, 3}},
        QueryCase{"BothEndsIncluded", "2026-12-01", "2026-12-01", "2026-12-01", "2026-12-01", {3}},
        QueryCase{
            "FromAfterToListsNothing", "2026-12-11", "2026-12-01", "2026-12-11", "2026-12-01", {}},
        QueryCase{"UnreadableDateListsNothing",
                  "2026-13-01",
                  "2026-12-11",
                  "2026-13-01",
                  "2026-12-11",
                  {}},
        QueryCase{
            "WholeHistory", "2000-01-01", "2030-01-01", "2000-01-01", "2030-01-01", {0, 1, 3, 5}}),
    [](const ::testing::TestParamInfo<QueryCase>& p) { return std::string(p.param.name); });

// A second query replaces the list instead of adding to it; gridRowCount is one more than the
// number of entries, here 2 for 1.
TEST_F(Archive, QueryTwiceListsEachRecordingOnce) {
    const QString a = store.addRecording(kToday);
    query({}, {});
    archive.query();
    EXPECT_EQ(listed(), QStringList{a});
    EXPECT_EQ(grid().gridRowCount(), 2);
}

// A folder also exists on disk, so the listing must check for a file before it lists a path.
TEST_F(Archive, AFolderInThePlaceOfARecordingIsNotListed) {
    const QString path = store.addRecording(kToday, 1, false);
    ASSERT_TRUE(QDir().mkdir(path));
    query({}, {});
    EXPECT_TRUE(listed().isEmpty());
}

// --------------------------------------------------------- delete selected

TEST_F(Archive, DeletingRows3To5OfSixRemovesEntries432AndKeepsThePlayingEntry) {
    // Here current is 5 in 0-based terms, which is grid row 6.
    const QStringList paths = listSix();
    player.current = 5; // row 6 is playing
    player.open = true;
    // Grid rows 3 to 5 are entries 2 to 4.
    selectRows(3, 5);
    // This is the answer to the single yes/no question.
    messages.answers = {true};

    archive.deleteSelected();

    EXPECT_EQ(messages.asked, QStringList{q("您确定要删除这个视频文件吗")});
    EXPECT_EQ(messages.askTitles, QStringList{q("询问")});
    EXPECT_EQ(confirmations, 1);
    // Entries are removed from the bottom up, so each lower index is still valid when its turn
    // comes.
    EXPECT_EQ(removed, (QList<int>{4, 3, 2}));
    EXPECT_EQ(listed(), (QStringList{paths[0], paths[1], paths[5]}));
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(grid().GetListCell(q("No."), row), QString::number(row));
        // Each entry's text is rebuilt with its new number after the removals.
        EXPECT_EQ(list.entry(row - 1), PlayList::entryText(row, listed()[row - 1]));
    }
    EXPECT_EQ(grid().gridRowCount(), 4);
    // The player still has the file of the old row 6, now row 3.
    EXPECT_EQ(player.current, 2);
    EXPECT_EQ(list.EntryPath(player.current), paths[5]);
    // The playing file is not among those deleted, so it stays open.
    EXPECT_EQ(player.closed, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QFileInfo::exists(paths[i]), i < 2 || i == 5) << i;
    // The rows of the deleted files go with them; the others stay.
    EXPECT_EQ(store.column("avib", "strpath"), (QStringList{paths[0], paths[1], paths[5]}));
    EXPECT_TRUE(messages.shown.isEmpty());
    // A new query comes from the database, so it shows that the rows are gone there too.
    archive.query();
    EXPECT_EQ(listed(), (QStringList{paths[0], paths[1], paths[5]}));
}

TEST_F(Archive, AFileOpenInThePlayerIsClosedBeforeItIsDeleted) {
    const QStringList paths = listSix();
    // Entry 3 is grid row 4, inside the selection: it is closed so its file can be deleted, and
    // removing the current entry leaves -1.
    player.current = 3;
    player.open = true;
    selectRows(3, 5);
    messages.answers = {true};

    archive.deleteSelected();

    EXPECT_EQ(player.closed, 1);
    EXPECT_EQ(player.current, -1); // its entry is gone
    EXPECT_FALSE(QFileInfo::exists(paths[3]));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// Removing row 4 (entry 3), which lies below entry 1, leaves current at 1; removing row 1 (entry
// 0), above it, moves current to 0.
TEST_F(Archive, AnEntryAboveThePlayingOneMovesItUp) {
    const QStringList paths = listSix();
    player.current = 1;
    selectRows(4, 4);
    messages.answers = {true};
    archive.deleteSelected();
    EXPECT_EQ(player.current, 1);
    selectRows(1, 1);
    messages.answers = {true};
    archive.deleteSelected();
    EXPECT_EQ(player.current, 0);
    EXPECT_EQ(list.EntryPath(0), paths[1]);
}

// Entries 1 and 2 leave the list but their files and rows stay, so the new query brings back all
// six.
TEST_F(Archive, WithTheBoxUntickedOnlyTheEntriesGo) {
    const QStringList paths = listSix();
    confirmAnswer = false;
    selectRows(2, 3);
    messages.answers = {true};

    archive.deleteSelected();

    EXPECT_EQ(listed(), (QStringList{paths[0], paths[3], paths[4], paths[5]}));
    for (const QString& p : paths)
        EXPECT_TRUE(QFileInfo::exists(p)) << qPrintable(p);
    archive.query();
    EXPECT_EQ(listed(), paths);
}

// Answering No to the question returns before the confirm hook is reached; answering Yes and then
// cancelling in the hook changes nothing either.
TEST_F(Archive, NoOrCancelChangesNothing) {
    const QStringList paths = listSix();
    selectRows(1, 6);
    messages.answers = {false};
    archive.deleteSelected();
    EXPECT_EQ(confirmations, 0);

    confirmAnswer = std::nullopt;
    messages.answers = {true};
    archive.deleteSelected();
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(listed(), paths);
    for (const QString& p : paths)
        EXPECT_TRUE(QFileInfo::exists(p));
}

// With nothing listed, no question is asked.
TEST_F(Archive, AnEmptyListAsksNothing) {
    query({}, {});
    archive.deleteSelected();
    EXPECT_TRUE(messages.asked.isEmpty());
}

// paths[1] becomes a folder that cannot be removed as a file, and paths[2] is already gone; both
// end up named in the one box.
TEST_F(Archive, FilesThatCannotBeDeletedAreNamedInOneBox) {
    const QStringList paths = listSix();
    // One file is replaced by a folder, another is already gone.
    ASSERT_TRUE(QFile::remove(paths[1]));
    ASSERT_TRUE(QDir().mkdir(paths[1]));
    ASSERT_TRUE(QFile::remove(paths[2]));
    selectRows(1, 3);
    messages.answers = {true};

    archive.deleteSelected();

    ASSERT_EQ(messages.shown.size(), 1);
    // Names are separated by "\r", with a blank line before and after the list.
    EXPECT_EQ(messages.shown[0], q("不能删除文件：\r\r") + paths[2] + q("\r") + paths[1] +
                                     q("\r\r  或文件不存在,正在播放的播完即删除！"));
    EXPECT_EQ(messages.icons[0], MessageService::Icon::Information);
    EXPECT_EQ(messages.titles[0], QString()); // the application title
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    EXPECT_TRUE(QFileInfo(paths[1]).isDir());
    // The entries go all the same.
    EXPECT_EQ(listed(), (QStringList{paths[3], paths[4], paths[5]}));
}

// A second row with wjid 0 names the same file as a finished row; neither delete path may remove
// that file.
TEST_F(Archive, TheFileOfTheRecordingBeingWrittenIsNeverDeleted) {
    // A finished row that names the running recording's file (monitoring
    // stopped and started again within one second).
    const QString path = store.addRecording(kToday.addDays(-1));
    QSqlQuery q(store.db.adoacccon);
    ASSERT_TRUE(q.exec(
        QStringLiteral(
            "insert into avib(sj,drq,wjmc,strpath,wjid) values('2026-12-11 08:00:00','2026-12-11',"
            "'x.avi','%1',0)")
            .arg(path)));
    query({}, {});
    ASSERT_EQ(listed(), QStringList{path});
    selectRows(1, 1);
    // One answer goes to deleteSelected's question and the other to deleteAll's question below.
    messages.answers = {true, true};
    archive.deleteSelected();
    EXPECT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains(path));

    query({}, {});
    archive.deleteAll();
    EXPECT_TRUE(QFileInfo::exists(path));
    // A file that stays keeps its rows.
    EXPECT_EQ(store.column("avib", "wjid"),
              (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
}

// ---------------------------------------------------------- delete all, purge

TEST_F(Archive, DeleteAllDeletesTheListedFilesWithTheirRowsAndNothingElse) {
    // Recordings 60, 45, 5 and 2 days old; the page lists the last 31 days.
    const QString old60 = store.addRecording(kToday.addDays(-60));
    const QString old45 = store.addRecording(kToday.addDays(-45));
    const QString recent5 = store.addRecording(kToday.addDays(-5));
    const QString recent2 = store.addRecording(kToday.addDays(-2));
    // wjid 0 marks the recording being written, which is outside the listed set.
    const QString writing = store.addRecording(kToday, 0);
    // A recording of 45 days dropped on the window joins the list.
    const QString dropped = store.addRecording(kToday.addDays(-45));
    query({}, {});
    ASSERT_EQ(listed(), (QStringList{recent5, recent2}));
    // A dropped file joins the list from outside the date range; deleteAll deletes what is listed,
    // not what lies in the range.
    list.AddPlayFile(dropped);
    messages.answers = {true};

    archive.deleteAll();

    EXPECT_EQ(messages.asked, QStringList{q("您确定要删除所有视频文件吗")});
    EXPECT_EQ(messages.askTitles, QStringList{q("询问")});
    EXPECT_TRUE(listed().isEmpty());
    for (const QString& p : {recent5, recent2, dropped})
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    // The recordings outside the range keep file and row: the archive finds
    // them and the housekeeping deletes them in their turn. The recording
    // being written keeps both.
    EXPECT_EQ(store.column("avib", "strpath"), (QStringList{old60, old45, writing}));
    for (const QString& p : {old60, old45, writing})
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    // The full-history query finds the old recordings again, while the one being written is never
    // listed.
    query(q("2000-01-01"), q("2030-01-01"));
    EXPECT_EQ(listed(), (QStringList{old60, old45}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The fourth argument is the camera name; older has none, so its camera cell is empty.
TEST_F(Archive, LimitedToOneCameraItListsAndDeletesThatCamerasRecordingsOnly) {
    const QString door1 = store.addRecording(kToday.addDays(-3), 1, true, q("大门"));
    const QString yard = store.addRecording(kToday.addDays(-2), 1, true, q("院子"));
    const QString older = store.addRecording(kToday.addDays(-2)); // of a one-camera version
    const QString door2 = store.addRecording(kToday.addDays(-1), 1, true, q("大门"));
    // Opening the page lists the recordings and fills the camera box with an "all cameras" item
    // plus one item per named camera; the unnamed row adds no item.
    archive.pageOpened();
    EXPECT_EQ(listed(), (QStringList{door1, yard, older, door2}));
    // The camera column, and the cameras to choose from.
    EXPECT_EQ(grid().GetListCell(q("摄像机"), 2), q("院子"));
    EXPECT_EQ(grid().GetListCell(q("摄像机"), 3), QString());
    ASSERT_EQ(page.cameraBox->count(), 3);
    EXPECT_EQ(page.cameraBox->itemText(0), q("全部摄像机"));
    EXPECT_EQ(page.cameraBox->itemText(1), q("大门"));
    EXPECT_EQ(page.cameraBox->itemText(2), q("院子"));

    // Choosing item 1 limits the next query, and deleteAll, to that camera's recordings.
    page.cameraBox->setCurrentIndex(1);
    archive.query();
    EXPECT_EQ(listed(), (QStringList{door1, door2}));
    messages.answers = {true};
    archive.deleteAll();
    EXPECT_FALSE(QFileInfo::exists(door1));
    EXPECT_FALSE(QFileInfo::exists(door2));
    EXPECT_EQ(store.column("avib", "strpath"), (QStringList{yard, older}));
    EXPECT_TRUE(QFileInfo::exists(yard));

    // The page opened again offers the cameras left; the camera chosen has
    // nothing left, so every camera is listed.
    archive.pageOpened();
    // Only one named camera is left; the choice fell back to index 0 because its camera has no
    // recordings left.
    ASSERT_EQ(page.cameraBox->count(), 2);
    EXPECT_EQ(page.cameraBox->currentText(), q("全部摄像机"));
    EXPECT_EQ(listed(), (QStringList{yard, older}));
    // A choice that is still offered stays.
    page.cameraBox->setCurrentIndex(1);
    // A choice that is still offered stays when the page is opened again.
    archive.pageOpened();
    EXPECT_EQ(page.cameraBox->currentText(), q("院子"));
    EXPECT_EQ(listed(), QStringList{yard});
}

TEST_F(Archive, DeleteAllAnsweredNoKeepsEverything) {
    const QStringList paths = listSix();
    messages.answers = {false};
    archive.deleteAll();
    EXPECT_EQ(listed(), paths);
    EXPECT_EQ(store.column("avib", "iid").size(), 6);
}

// With the database closed, the failure becomes a single error entry, and the list is emptied
// anyway.
TEST_F(Archive, ADatabaseErrorOfDeleteAllReachesTheErrorReport) {
    listSix();
    store.db.close();
    messages.answers = {true};
    archive.deleteAll();
    EXPECT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(listed().isEmpty());
}

// strsfbcsp holds the setting's text: only "0" purges, while "1" and "" do not.
struct PurgeCase {
    const char* strsfbcsp;
    bool purged;
};

class ArchivePurge : public Archive, public ::testing::WithParamInterface<PurgeCase> {};

// When strsfbcsp is "0", opening the page fills the range and deletes what it lists without
// asking, so messages.asked stays empty.
TEST_P(ArchivePurge, OpeningThePageEmptiesTheArchiveOnlyWhileSavingIsOff) {
    global.strsfbcsp = QString::fromLatin1(GetParam().strsfbcsp);
    const QString old = store.addRecording(kToday.addDays(-40));
    const QString recent = store.addRecording(kToday.addDays(-1));
    const QString writing = store.addRecording(kToday, 0);
    // The field is cleared so that pageOpened fills in the default From date.
    page.dateFrom->clear();

    archive.pageOpened();

    EXPECT_EQ(page.dateFrom->text(), q("2026-11-11"));
    if (GetParam().purged) {
        // The listed recording goes with its row; the older one stays whole.
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(recent));
        EXPECT_EQ(store.column("avib", "strpath"), (QStringList{old, writing}));
    } else {
        EXPECT_EQ(listed(), QStringList{recent});
        EXPECT_TRUE(QFileInfo::exists(recent));
        EXPECT_EQ(store.column("avib", "strpath"), (QStringList{old, recent, writing}));
    }
    EXPECT_TRUE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_TRUE(messages.asked.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Saving, ArchivePurge,
                         ::testing::Values(PurgeCase{"0", true}, PurgeCase{"1", false},
                                           PurgeCase{"", false}));

// A purge that cannot reach the database writes no error entry and shows no box.
TEST_F(Archive, APurgeWithoutADatabaseIsQuiet) {
    global.strsfbcsp = QStringLiteral("0");
    store.db.close();
    archive.pageOpened();
    EXPECT_TRUE(errors.entries().isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ---------------------------------------------------------- folder, files

TEST_F(Archive, OpensTheRecordingFolder) {
    archive.openFolder();
    EXPECT_EQ(folders.opened, QStringList{store.recordingFolder()});
}

TEST_F(Archive, ClearFileAttributesGivesTheOwnerWriteAndKeepsTheRest) {
    const QString path = store.dir.file(QStringLiteral("locked.avi"));
    ArchiveDb::writeFile(path);
    // The group-execute bit is one the call must keep unchanged.
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    ClearFileAttributes(path);
    // On Unix Qt's User flags describe the running user's access rather than stored bits, so they
    // are masked out before the comparison.
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              readOnly | QFile::WriteOwner);
    // deleteFile returns true when it removes the file, and false once nothing is there.
    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(deleteFile(path)); // nothing there any more
}

TEST(PlayListIndex, AfterRemoval) {
    struct Case {
        int index, removed, expected;
    };
    // -1 stays -1; removing an entry after the index keeps it (0, 1 gives 0); removing the index
    // itself gives -1 (2, 2 and 0, 0); removing one before it moves it down (3, 1 gives 2 and 5, 4
    // gives 4).
    const Case cases[] = {{-1, 0, -1}, {0, 1, 0}, {2, 2, -1}, {3, 1, 2}, {0, 0, -1}, {5, 4, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(PlayList::indexAfterRemoval(c.index, c.removed), c.expected)
            << c.index << " " << c.removed;
}

// ---------------------------------------------------------- the page

struct Page : Archive {
    // picked is what the date picker returns, and picks counts its calls.
    std::optional<QDate> picked;
    int picks = 0;

    Page() {
        // bindArchive connects the page's buttons to archive and supplies the date picker.
        page.bindArchive(&archive, [this] {
            ++picks;
            return picked;
        });
        page.resize(800, 400);
        page.show();
        // The date buttons follow the focus, and focus needs an active window.
        QApplication::setActiveWindow(&page);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }
    // The events are processed so the page's focus handlers run before the test checks visibility.
    void focus(QWidget* w) {
        w->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
};

// Only the button of the field that has the focus is shown, and moving the focus onto that button
// keeps it shown.
TEST_F(Page, TheDateButtonShowsWhileItsFieldHasTheFocus) {
    focus(page.queryButton);
    EXPECT_FALSE(page.dateFromButton->isVisible());
    EXPECT_FALSE(page.dateToButton->isVisible());
    focus(page.dateFrom);
    EXPECT_TRUE(page.dateFromButton->isVisible());
    focus(page.dateTo);
    EXPECT_FALSE(page.dateFromButton->isVisible());
    EXPECT_TRUE(page.dateToButton->isVisible());
    // The focus going to the button keeps it.
    focus(page.dateToButton);
    EXPECT_TRUE(page.dateToButton->isVisible());
}

// A picked date is written as yyyy-MM-dd, its button hides, and the focus moves to the To field,
// which shows its own button.
TEST_F(Page, APickedDateFillsTheFieldAndMovesOnToTheToField) {
    page.dateFrom->setText(q("2026-11-11"));
    focus(page.dateFrom);
    focus(page.dateFromButton);
    picked = QDate(2026, 12, 10);
    QTest::mouseClick(page.dateFromButton, Qt::LeftButton);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(page.dateFrom->text(), q("2026-12-10"));
    EXPECT_FALSE(page.dateFromButton->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), page.dateTo);
    EXPECT_TRUE(page.dateToButton->isVisible());

    // Cancel keeps the text.
    focus(page.dateToButton);
    picked = std::nullopt;
    page.dateTo->setText(q("2026-12-11"));
    QTest::mouseClick(page.dateToButton, Qt::LeftButton);
    EXPECT_EQ(page.dateTo->text(), q("2026-12-11"));
    EXPECT_FALSE(page.dateToButton->isVisible());
}

// The clicks go through the connections made by bindArchive; after deleteAll removes the only
// file, reopening the page lists nothing.
TEST_F(Page, TheButtonsReachTheArchive) {
    const QString a = store.addRecording(kToday);
    EXPECT_EQ(page.queryButton->text(), q("查询"));
    EXPECT_EQ(page.deleteButton->text(), q("删除视频文件"));
    EXPECT_EQ(page.deleteAllButton->text(), q("删除全部视频文件"));
    EXPECT_EQ(page.openFolderButton->text(), q("打开视频所在目录"));
    page.dateFrom->clear();
    page.dateTo->clear();
    QTest::mouseClick(page.queryButton, Qt::LeftButton);
    EXPECT_EQ(listed(), QStringList{a});
    QTest::mouseClick(page.openFolderButton, Qt::LeftButton);
    EXPECT_EQ(folders.opened.size(), 1);
    messages.answers = {true};
    QTest::mouseClick(page.deleteAllButton, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(a));
    page.pageOpened();
    EXPECT_TRUE(listed().isEmpty());
}

} // namespace
