// The general error report, the guarded timer tick and the folder helpers.
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/filesystem/Folders.h"
#include "platform/ui/ErrorReportWindow.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The fixture reads times from a fake clock so tests can step time by hand, and turns off the
// stderr echo so reporting prints nothing.
struct Report : ::testing::Test {
    FakeClock clock;
    ErrorReport report{clock};
    Report() { report.setEchoToStderr(false); }
};

// Reports with the same source and message merge into one entry. Here the clock moves 5 s and then
// 999 steps of 1 s, so "tbjTimer: disk full" ends with count 1 + 999 = 1000, first at t0 and last
// at the final clock time. The other error keeps count 1 and stays second, so entries keep the
// order in which each error first appeared.
TEST_F(Report, KeepsEachDistinctErrorOnceWithItsTimesAndCount) {
    const QDateTime t0 = clock.now();
    report.report(QStringLiteral("tbjTimer"), QStringLiteral("disk full"));
    clock.advanceSecs(5);
    report.report(QStringLiteral("tsendTimer"), QStringLiteral("no route"));
    for (int i = 0; i < 999; ++i) {
        clock.advanceSecs(1);
        report.report(QStringLiteral("tbjTimer"), QStringLiteral("disk full"));
    }
    ASSERT_EQ(report.entries().size(), 2);
    const auto& first = report.entries()[0];
    EXPECT_EQ(first.text, QStringLiteral("tbjTimer: disk full"));
    EXPECT_EQ(first.count, 1000);
    EXPECT_EQ(first.first, t0);
    EXPECT_EQ(first.last, clock.now());
    EXPECT_EQ(report.entries()[1].count, 1);
}

// The window stays hidden until something is reported and is visible right after report returns,
// so showing it must not block. A row's column 0 holds the "source: message" text and column 3 its
// count.
TEST_F(Report, WindowShowsAFloodAsOneLineAndComesUpWithoutBlocking) {
    ErrorReportWindow window(report);
    EXPECT_FALSE(window.isVisible());
    for (int i = 0; i < 500; ++i)
        report.report(QStringLiteral("tbjTimer"), QStringLiteral("disk full"));
    report.report(QStringLiteral("tjsTimer"), QStringLiteral("cannot create file"));
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.list()->topLevelItemCount(), 2);
    EXPECT_EQ(window.list()->topLevelItem(0)->text(3), QStringLiteral("500"));
    EXPECT_EQ(window.list()->topLevelItem(1)->text(0),
              QStringLiteral("tjsTimer: cannot create file"));
}

// runGuardedTick must stop the timer while the callable runs, catch what it throws and restart the
// timer. A std::exception is filed with its what() under the source name, and anything else is
// filed as "unknown error". runs stays 1 because the second call uses a different lambda.
TEST_F(Report, GuardedTickReportsTheErrorAndStartsTheTimerAgain) {
    QTimer timer;
    timer.setInterval(500);
    timer.start();
    int runs = 0;
    auto failing = [&] {
        ++runs;
        EXPECT_FALSE(timer.isActive()) << "the timer is stopped while its tick runs";
        throw std::runtime_error("snapshot folder missing");
    };
    runGuardedTick(timer, QStringLiteral("tbjTimer"), report, failing);
    runGuardedTick(timer, QStringLiteral("tbjTimer"), report, [] { throw 42; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(timer.isActive());
    ASSERT_EQ(report.entries().size(), 2);
    EXPECT_EQ(report.entries()[0].text, QStringLiteral("tbjTimer: snapshot folder missing"));
    EXPECT_EQ(report.entries()[1].text, QStringLiteral("tbjTimer: unknown error"));
}

// The 1 ms tick throws every time, yet it must fire at least three times within 5 s and stay
// active. All of those throws merge into one entry, so its count equals runs.
TEST_F(Report, ConnectedTickKeepsTickingAfterErrors) {
    QTimer timer;
    timer.setInterval(1);
    int runs = 0;
    connectGuardedTick(timer, QStringLiteral("tytTimer"), report, [&] {
        ++runs;
        throw std::runtime_error("camera gone");
    });
    timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs >= 3; }, 5000));
    EXPECT_GE(runs, 3);
    EXPECT_TRUE(timer.isActive());
    ASSERT_EQ(report.entries().size(), 1);
    EXPECT_EQ(report.entries()[0].count, runs);
}

// makeFolder creates only the last path level. An existing folder counts as success. A missing
// parent makes it fail without creating that parent, and an empty path also fails.
TEST(Folders, MakeFolderIsOneLevelDeep) {
    TempDir dir;
    EXPECT_TRUE(makeFolder(dir.file(QStringLiteral("avi"))));
    EXPECT_TRUE(makeFolder(dir.file(QStringLiteral("avi")))) << "an existing folder is fine";
    EXPECT_FALSE(makeFolder(dir.file(QStringLiteral("missing/avi"))));
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("missing"))).exists());
    EXPECT_FALSE(makeFolder(QString()));
}

// recreateFolder empties a folder that holds both a file and a subfolder but leaves the folder
// itself in place. It also creates a folder that did not exist before.
TEST(Folders, RecreateFolderLeavesItEmpty) {
    TempDir dir;
    const QString staging = dir.file(QStringLiteral("bjjpg"));
    QDir().mkpath(staging + QStringLiteral("/sub"));
    QFile f(staging + QStringLiteral("/old.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    recreateFolder(staging);
    EXPECT_TRUE(QDir(staging).exists());
    EXPECT_TRUE(QDir(staging).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    recreateFolder(dir.file(QStringLiteral("zipfile")));
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("zipfile"))).exists());
}

// The result keeps everything up to and including the last slash, so a program at the root gives
// "/".
TEST(Folders, ProgramFolderEndsInASlash) {
    EXPECT_EQ(programFolderOf(QStringLiteral("/opt/kelvor/kelvor")),
              QStringLiteral("/opt/kelvor/"));
    EXPECT_EQ(programFolderOf(QStringLiteral("/kelvor")), QStringLiteral("/"));
}

} // namespace
