// The disk housekeeping against a copy of the build's database and a free
// space set by the test: the 2 GB and 3 GB rules with their rounding, the
// snapshots that go with the 2 GB rule, the recording being written, files
// that cannot be deleted, an unmeasurable folder and the live page.
#include "ArchiveDb.h"
#include "support/FakeClock.h"
#include "support/FakeFreeSpace.h"

#include "archive/Housekeeping.h"
#include "platform/core/ErrorReport.h"
#include "settings/TGlobal.h"

#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDate kToday(2026, 12, 11);

QDate daysAgo(int n) {
    return kToday.addDays(-n);
}

struct Housekeep : ::testing::Test {
    ArchiveDb store;
    FakeClock clock{QDateTime(kToday, QTime(12, 0))};
    ErrorReport errors{clock};
    TGlobal global{store.dir.file(QStringLiteral("kelvor"))};
    FakeFreeSpace space;
    Housekeeping housekeeping{global, store.db, space, clock, errors};
    int livePageShown = 0;

    // Recordings, oldest first: seven finished ones (the fifth without its
    // file) and the one being written.
    QStringList recordings;
    QString writing;
    // Snapshots: days 10, 6 and 4 ago mailed, 5 ago not yet mailed, 1 ago.
    QStringList snapshots;

    Housekeep() {
        errors.setEchoToStderr(false);
        global.strzxylj = store.recordingFolder();
        housekeeping.setShowLivePage([this] { ++livePageShown; });
        for (int ago : {9, 8, 7, 6, 5, 4, 3})
            recordings << store.addRecording(daysAgo(ago), 1, ago != 5);
        writing = store.addRecording(kToday, 0);
        snapshots << store.addSnapshot(daysAgo(10), "Y") << store.addSnapshot(daysAgo(6), "Y")
                  << store.addSnapshot(daysAgo(5), "N") << store.addSnapshot(daysAgo(4), "Y")
                  << store.addSnapshot(daysAgo(1), "N");
    }

    void setFree(std::optional<double> gb) {
        if (gb)
            space.setGB(*gb);
        else
            space.bytes.reset();
    }
    QList<bool> recordingFiles() const {
        QList<bool> there;
        for (const QString& p : recordings)
            there << QFileInfo::exists(p);
        return there;
    }
    QList<bool> snapshotFiles() const {
        QList<bool> there;
        for (const QString& p : snapshots)
            there << QFileInfo::exists(p);
        return there;
    }
};

enum class Rule { Rows2GB, Files3GB };

struct SpaceCase {
    const char* name;
    Rule rule;
    std::optional<double> freeGB;
    int recordingRowsLeft;          // of the 8
    QList<bool> recordingFilesLeft; // of the 7 finished; the fifth never had one
    QList<bool> snapshotsLeft;      // files and rows of the 5 snapshots
    bool livePage;
};

const QList<bool> kAllRecordings = {true, true, true, true, false, true, true};
const QList<bool> kAllSnapshots = {true, true, true, true, true};

class HousekeepSpace : public Housekeep, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(HousekeepSpace, DeletesOnlyWhenTheRoundedFreeSpaceIsAtTheLimitOrBelow) {
    const SpaceCase& c = GetParam();
    setFree(c.freeGB);

    if (c.rule == Rule::Rows2GB)
        housekeeping.deleteOldestRecordings();
    else
        housekeeping.deleteOldestRecordingFiles();

    EXPECT_EQ(store.column("avib", "iid").size(), c.recordingRowsLeft);
    EXPECT_EQ(recordingFiles(), c.recordingFilesLeft);
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_TRUE(store.column("avib", "strpath").contains(writing));
    EXPECT_EQ(snapshotFiles(), c.snapshotsLeft);
    QStringList rowsLeft;
    for (int i = 0; i < snapshots.size(); ++i)
        if (c.snapshotsLeft[i])
            rowsLeft << snapshots[i];
    EXPECT_EQ(store.column("bjb", "strpath"), rowsLeft);
    EXPECT_EQ(livePageShown, c.livePage ? 1 : 0);
    EXPECT_TRUE(errors.entries().isEmpty());
    EXPECT_EQ(space.asked, QStringList{store.recordingFolder()});
}

INSTANTIATE_TEST_SUITE_P(Rules, HousekeepSpace,
                         ::testing::Values(
                             // 2.04 rounds to 2.0: the five oldest finished recordings go, files
                             // and rows, and the snapshots of the days before the oldest one left
                             // (4 days ago).
                             SpaceCase{"At2_04TheFiveOldestGo",
                                       Rule::Rows2GB,
                                       2.04,
                                       3,
                                       {false, false, false, false, false, true, true},
                                       {false, false, false, true, true},
                                       true},
                             SpaceCase{"At1_5TheFiveOldestGo",
                                       Rule::Rows2GB,
                                       1.5,
                                       3,
                                       {false, false, false, false, false, true, true},
                                       {false, false, false, true, true},
                                       true},
                             SpaceCase{"At2_06NothingGoes", Rule::Rows2GB, 2.06, 8, kAllRecordings,
                                       kAllSnapshots, false},
                             SpaceCase{"UnmeasurableIsNotFullFor2GB", Rule::Rows2GB, std::nullopt,
                                       8, kAllRecordings, kAllSnapshots, false},
                             // The 3 GB rule deletes the files of the two oldest and no row.
                             SpaceCase{"At3_0000TwoFilesGo",
                                       Rule::Files3GB,
                                       3.0,
                                       8,
                                       {false, false, true, true, false, true, true},
                                       kAllSnapshots,
                                       false},
                             SpaceCase{"At3_0001NothingGoes", Rule::Files3GB, 3.0001, 8,
                                       kAllRecordings, kAllSnapshots, false},
                             SpaceCase{"UnmeasurableIsNotFullFor3GB", Rule::Files3GB, std::nullopt,
                                       8, kAllRecordings, kAllSnapshots, false}),
                         [](const ::testing::TestParamInfo<SpaceCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(Housekeep, SnapshotsNotYetMailedStayWhileMailingIsOn) {
    global.strqyemail = QStringLiteral("1");
    setFree(2.0);
    housekeeping.deleteOldestRecordings();
    EXPECT_EQ(snapshotFiles(), (QList<bool>{false, false, true, true, true}));
    EXPECT_EQ(store.column("bjb", "strpath"),
              (QStringList{snapshots[2], snapshots[3], snapshots[4]}));
}

TEST_F(Housekeep, TheRecordingBeingWrittenIsNeverDeleted) {
    setFree(0.5);
    for (int tick = 0; tick < 3; ++tick)
        housekeeping.deleteOldestRecordings();
    EXPECT_EQ(store.column("avib", "strpath"), QStringList{writing});
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_EQ(livePageShown, 3); // on every tick, also with nothing left to delete
    // Only the snapshots of days before the recording being written's are gone.
    EXPECT_EQ(snapshotFiles(), (QList<bool>{false, false, false, false, false}));
    EXPECT_TRUE(errors.entries().isEmpty());
}

TEST_F(Housekeep, AFileOfTheRecordingBeingWrittenStaysWhenAFinishedRowNamesIt) {
    // Monitoring stopped and started again within one second: the running
    // recording writes to the file the oldest finished row names.
    QSqlQuery q(store.db.adoacccon);
    ASSERT_TRUE(
        q.exec(QStringLiteral("update avib set strpath='%1' where wjid=0").arg(recordings[0])));
    for (const auto& [gb, rows] : {std::pair{3.0, 8}, std::pair{2.0, 3}}) {
        setFree(gb);
        if (rows == 8)
            housekeeping.deleteOldestRecordingFiles();
        else
            housekeeping.deleteOldestRecordings();
        EXPECT_TRUE(QFileInfo::exists(recordings[0])) << gb;
        EXPECT_EQ(store.column("avib", "iid").size(), rows) << gb;
    }
    EXPECT_EQ(store.column("avib", "wjid").count(QStringLiteral("0")), 1);
    EXPECT_TRUE(errors.entries().isEmpty());
}

TEST_F(Housekeep, AFileThatCannotBeDeletedKeepsItsRowAndIsTriedAgain) {
    // A folder in the place of the oldest recording's file.
    ASSERT_TRUE(QFile::remove(recordings[0]));
    ASSERT_TRUE(QDir().mkdir(recordings[0]));
    setFree(2.0);

    housekeeping.deleteOldestRecordings();
    EXPECT_EQ(store.column("avib", "strpath").first(), recordings[0]);
    EXPECT_EQ(store.column("avib", "iid").size(), 4); // 4 of the 5 went
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(errors.entries()[0].text.contains(QStringLiteral("1 file(s)")))
        << qPrintable(errors.entries()[0].text);
    EXPECT_TRUE(errors.entries()[0].text.contains(recordings[0]));

    // The same failure on the next tick stays one line, counted twice.
    housekeeping.deleteOldestRecordings();
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_EQ(errors.entries()[0].count, 2);
    EXPECT_EQ(store.column("avib", "strpath").first(), recordings[0]);

    // Once it can go, the next tick deletes it with its row.
    ASSERT_TRUE(QDir().rmdir(recordings[0]));
    housekeeping.deleteOldestRecordings();
    EXPECT_FALSE(store.column("avib", "strpath").contains(recordings[0]));
    EXPECT_EQ(errors.entries()[0].count, 2);
}

TEST_F(Housekeep, TimersAreNamedAndGuarded) {
    EXPECT_EQ(housekeeping.typdel().objectName(), QStringLiteral("typdel"));
    EXPECT_EQ(housekeeping.typdel().interval(), 600000);
    EXPECT_EQ(housekeeping.tdelsj().objectName(), QStringLiteral("tdelsj"));
    EXPECT_EQ(housekeeping.tdelsj().interval(), 180000);

    // An error inside a tick reaches the report and the timer runs on.
    store.db.close();
    setFree(1.0);
    housekeeping.typdel().setInterval(1);
    housekeeping.tdelsj().setInterval(1);
    housekeeping.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errors.entries().size() == 2; }, 5000));
    EXPECT_TRUE(housekeeping.typdel().isActive());
    EXPECT_TRUE(housekeeping.tdelsj().isActive());
    housekeeping.stop();
}

} // namespace
