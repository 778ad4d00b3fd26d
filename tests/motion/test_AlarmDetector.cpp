// The motion alarm's ticks with a fake camera, a fixed clock and a comparer
// the test sets, against a copy of the real database file.
#include "monitor/RecordingController.h"
#include "motion/AlarmDetector.h"
#include "motion/Similarity.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "settings/TGlobal.h"
#include "store/Alarms.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"
#include "support/FakeAviWriter.h"
#include "support/FakeCaptureDevice.h"
#include "support/FakeClock.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Snapshot = store::AlarmRow;

// The detector watches the first device, "USB Camera"; the second, "Yard", serves the two-camera
// test, and one FakeAviWriter serves every recording.
struct Alarms : ::testing::Test {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2021, 3, 5), QTime(8, 7, 9))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    RowWriter rowWriter{db, errors};
    FakeAviWriter writer;
    // These start as nullptr and are set each time the capture lambda builds the list, first
    // during rc.refillDevices in the constructor.
    FakeCaptureDevice* camera = nullptr;
    FakeCaptureDevice* yard = nullptr; // a second camera
    CaptureSystem capture{[this] {
        CaptureSystem::DeviceList list;
        auto cam = std::make_unique<FakeCaptureDevice>(QStringLiteral("USB Camera"));
        camera = cam.get();
        list.push_back(std::move(cam));
        auto other = std::make_unique<FakeCaptureDevice>(QStringLiteral("Yard"));
        yard = other.get();
        list.push_back(std::move(other));
        return list;
    }};
    RecordingController rc{global, rowWriter, capture, writer, clock, messages, errors};
    // The detector is made in the constructor body because chosenCamera needs the device list that
    // refillDevices reads first.
    std::unique_ptr<AlarmDetector> detector; // of the camera, once the device list is read
    // The comparer returns a fraction from 0 to 1 while similarity is on a 0 to 100 scale: 0.9299
    // gives an alarm, 0.93 does not.
    double comparerValue = 1.0;
    std::vector<std::pair<QSize, QSize>> compared;

    Alarms() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"avi", "sourcejpg"});
        EXPECT_TRUE(db.open(dir.folder()));
        global.strzxylj = dir.file(QStringLiteral("avi"));
        // Only the exact text "1" switches snapshots on; "0", "", "true" and " 1" leave them off,
        // as a later test shows.
        global.strsfbj = QStringLiteral("1");
        rc.setRotationPauseMs(0);
        rc.refillDevices();
        detector = std::make_unique<AlarmDetector>(global, rowWriter, *rc.chosenCamera(), clock,
                                                   errors, dir.folder());
        // The comparer records the sizes of both pictures it was given, so tests can see whether
        // it ran and at what size.
        detector->setComparer([this](const QImage& a, const QImage& b) {
            compared.emplace_back(a.size(), b.size());
            return comparerValue;
        });
    }

    // Monitoring with one frame delivered, then a reference taken.
    void monitorWithReference() {
        // The press starts the chosen camera, "USB Camera", and the pushed frame gives the
        // detector a current picture to take as reference.
        rc.pressMonitoringButton();
        pushFrame();
        detector->renewReference();
        ASSERT_TRUE(detector->HasReference);
    }
    void pushFrame(QColor c = QColor(40, 60, 80)) {
        camera->push(c);
        // processEvents delivers the pushed frame before the caller goes on.
        QCoreApplication::processEvents();
    }
    // The rows and files once the snapshots asked for are written.
    std::vector<Snapshot> rows() {
        detector->finishSnapshots();
        return store::allAlarms(db);
    }
    // detector is a unique_ptr, so this const method can still call finishSnapshots on the
    // detector it points to.
    QStringList snapshotFiles() const {
        detector->finishSnapshots();
        return QDir(dir.file(QStringLiteral("sourcejpg"))).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(Alarms, WithoutAReferenceTheSimilarityIs100AndNothingIsWritten) {
    comparerValue = 0;
    // With no reference the comparer is never called, even though it would return 0.
    detector->checkForAlarm();
    EXPECT_DOUBLE_EQ(detector->similarity, 100);
    EXPECT_TRUE(compared.empty());
    EXPECT_TRUE(snapshotFiles().isEmpty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(Alarms, OnlyASimilarityBelow93Alarms) {
    monitorWithReference();
    struct Case {
        double value;
        bool alarm;
    };
    int expected = 0;
    // The cases give alarms at 0.9299 and 0.5 only, so expected goes 0, 1, 1, 2, 2, and the row
    // count is checked after each tick.
    for (const Case c : {Case{0.93, false}, Case{0.9299, true}, Case{1.0, false}, Case{0.5, true},
                         Case{0.930001, false}}) {
        comparerValue = c.value;
        detector->checkForAlarm();
        expected += c.alarm;
        EXPECT_EQ(int(rows().size()), expected) << c.value;
    }
}

TEST_F(Alarms, EachAlarmLeavesOnlyTheJpegAndARowNamingIt) {
    monitorWithReference();
    comparerValue = 0.5;
    detector->checkForAlarm();
    // The name is the clock in yyMMddhhmmss plus the alarm counter: 210305080709 followed by 2 for
    // the first alarm.
    EXPECT_EQ(snapshotFiles(), QStringList{"2103050807092.jpg"}) << "the BMP is gone at once";
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].strpath, dir.file(QStringLiteral("sourcejpg/2103050807092.jpg")));
    // bjsj holds the clock's date and time, drq its date alone.
    EXPECT_EQ(r[0].bjsj, QStringLiteral("2021-03-05 08:07:09"));
    EXPECT_EQ(r[0].drq, QStringLiteral("2021-03-05"));
    EXPECT_EQ(r[0].sendbz, QStringLiteral("N"));
    const QImage jpg(r[0].strpath, "JPEG");
    // The snapshot has the capture's default size, 320 x 240.
    EXPECT_EQ(jpg.size(), QSize(320, 240));
}

// A folder in the place of the BMP or of the JPEG makes that write fail; the
// snapshot then leaves no file of its own and no row.
TEST_F(Alarms, ASnapshotThatCannotBeWrittenLeavesNoFileAndNoRow) {
    // The first pass blocks the BMP name, the second the JPEG name; each pass empties sourcejpg
    // and puts a folder at the blocked name.
    for (const char* blocked : {"2103050807092.bmp", "2103050807092.jpg"}) {
        SCOPED_TRACE(blocked);
        QDir sourcejpg(dir.file(QStringLiteral("sourcejpg")));
        sourcejpg.removeRecursively();
        ASSERT_TRUE(QDir().mkpath(sourcejpg.filePath(QString::fromLatin1(blocked))));
        // The reference from the first pass carries over to the second.
        if (!detector->HasReference)
            monitorWithReference();
        // With the counter at 1 the next snapshot gets counter 2, the blocked name 2103050807092.
        detector->AlarmCounter = 1;
        comparerValue = 0.5;
        detector->checkForAlarm();
        EXPECT_TRUE(rows().empty());
        // entryList with QDir::Files leaves out the blocking folder, so only stray files would
        // show here.
        EXPECT_TRUE(snapshotFiles().isEmpty())
            << snapshotFiles().join(QLatin1Char(' ')).toStdString();
    }
    // Each failure reported, naming the folder.
    ASSERT_EQ(errors.entries().size(), 2);
    EXPECT_TRUE(errors.entries()[0].text.contains(QStringLiteral("cannot write")));
    EXPECT_TRUE(errors.entries()[1].text.contains(QStringLiteral("cannot encode")));
    for (const auto& e : errors.entries())
        EXPECT_TRUE(e.text.contains(QStringLiteral("sourcejpg"))) << e.text.toStdString();
}

TEST_F(Alarms, TheCounterStartsAt2AndGrowsAcrossMonitoringRuns) {
    monitorWithReference();
    comparerValue = 0.5;
    detector->checkForAlarm();
    clock.advanceSecs(1);
    detector->checkForAlarm();
    // Stopping and starting keeps the reference and the counter; the pushed frame gives the new
    // run a current picture.
    rc.pressMonitoringButton(); // stop
    rc.pressMonitoringButton(); // a new run
    pushFrame();
    clock.advanceSecs(1);
    detector->checkForAlarm();
    // Three alarms, one second apart, got counters 2, 3 and 4, giving names ending 0807092,
    // 0807103 and 0807114.
    EXPECT_EQ(detector->AlarmCounter, 4);
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].strpath.endsWith(QStringLiteral("/2103050807092.jpg")));
    EXPECT_TRUE(r[1].strpath.endsWith(QStringLiteral("/2103050807103.jpg")));
    EXPECT_TRUE(r[2].strpath.endsWith(QStringLiteral("/2103050807114.jpg")));
}

TEST_F(Alarms, NothingHappensUnlessSnapshotsAreSwitchedOn) {
    monitorWithReference();
    comparerValue = 0;
    for (const char* flag : {"0", "", "true", " 1"}) {
        global.strsfbj = QString::fromUtf8(flag);
        detector->checkForAlarm();
    }
    // With snapshots off the comparer is not even called, though it would return 0.
    EXPECT_TRUE(compared.empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(Alarms, AStoppedCameraRaisesNoAlarmUntilMonitoringResumes) {
    monitorWithReference();
    rc.pressMonitoringButton(); // stop: the view keeps its last picture
    comparerValue = 0.4;
    for (int i = 0; i < 3; ++i) {
        clock.advanceSecs(1);
        detector->checkForAlarm();
    }
    EXPECT_TRUE(rows().empty());
    // While stopped the comparer is never called, so the last picture is not compared.
    EXPECT_TRUE(compared.empty());
    detector->renewReference();
    EXPECT_TRUE(rows().empty()) << "no renewal while stopped";

    rc.pressMonitoringButton();
    pushFrame();
    detector->checkForAlarm();
    // After resuming, the fraction 0.4 set earlier still applies, so the first tick alarms.
    EXPECT_EQ(rows().size(), 1u);
}

// A scene with an intruder, as the real measure sees it.
QImage sceneWithIntruder() {
    // A 320 x 240 picture in the frames' default colour with a light 120 x 140 block over x 100 to
    // 219 and y 60 to 199, which covers the centre point (160, 120) checked below.
    QImage intruder(320, 240, QImage::Format_RGB888);
    intruder.fill(QColor(40, 60, 80));
    for (int y = 60; y < 200; ++y)
        for (int x = 100; x < 220; ++x)
            intruder.setPixelColor(x, y, QColor(200, 200, 200));
    return intruder;
}

// An intruder that appears just before a renewal, with no alarm tick in
// between, is alarmed by the renewal itself; the renewal then takes it into
// the reference, and its leaving is caught the same way.
TEST_F(Alarms, TheRenewalAlarmsOnAChangeBeforeTakingItAsTheReference) {
    detector->setComparer(pictureSimilarity);
    monitorWithReference();
    camera->push(sceneWithIntruder());
    QCoreApplication::processEvents();
    // The renewal compares the new picture with the old reference before taking it, so the
    // intruder is alarmed here with no alarm tick in between.
    detector->renewReference();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_LT(detector->similarity, 93);
    const QImage snapshot(rows()[0].strpath, "JPEG");
    EXPECT_GT(qGray(snapshot.pixel(160, 120)), 150) << "the snapshot shows the intruder";
    EXPECT_EQ(detector->reference(), detector->current()) << "the checked picture is the reference";

    detector->checkForAlarm();
    // The current picture is now the reference itself, so the real measure gives 100.
    EXPECT_DOUBLE_EQ(detector->similarity, 100);
    EXPECT_EQ(rows().size(), 1u) << "a lasting change alarms until the renewal takes it";

    clock.advanceSecs(10);
    // The default colour is the scene without the intruder.
    pushFrame(); // the intruder leaves just before the next renewal
    detector->renewReference();
    EXPECT_EQ(rows().size(), 2u);
    detector->renewReference();
    // The picture is unchanged since the last renewal, so no third alarm.
    EXPECT_EQ(rows().size(), 2u) << "the same scene again";
}

TEST_F(Alarms, WithSnapshotsOffTheRenewalOnlyTakesTheReference) {
    monitorWithReference();
    global.strsfbj = QStringLiteral("0");
    comparerValue = 0;
    camera->push(QColor(200, 10, 10));
    QCoreApplication::processEvents();
    detector->renewReference();
    EXPECT_TRUE(compared.empty());
    EXPECT_TRUE(rows().empty());
    // The new red frame became the reference without any comparison.
    EXPECT_EQ(detector->reference().pixelColor(0, 0), QColor(200, 10, 10));
}

TEST_F(Alarms, ReferenceAndCurrentOfDifferentSizesAreComparedAtTheCurrentSize) {
    monitorWithReference(); // reference at 320 x 240
    // The size change happens between a stop and a start, so the new run captures at 160 x 120
    // while the reference stays 320 x 240.
    rc.pressMonitoringButton();
    rc.setDefaultSize(false);
    rc.setCaptureSizeTexts(QStringLiteral("160"), QStringLiteral("120"));
    rc.pressMonitoringButton();
    pushFrame();
    detector->checkForAlarm();
    ASSERT_EQ(compared.size(), 1u);
    // Both pictures reach the comparer at 160 x 120, the current picture's size, not the
    // reference's.
    EXPECT_EQ(compared[0].first, QSize(160, 120));
    EXPECT_EQ(compared[0].second, QSize(160, 120));
}

TEST_F(Alarms, TheRealMeasureAlarmsOnAnObjectAndNotOnTheSameScene) {
    detector->setComparer(pictureSimilarity);
    monitorWithReference();
    pushFrame();
    detector->checkForAlarm();
    // The pushed frame has the same colour as the reference frame.
    EXPECT_DOUBLE_EQ(detector->similarity, 100) << "the same picture";
    camera->push(sceneWithIntruder());
    QCoreApplication::processEvents();
    detector->checkForAlarm();
    EXPECT_LT(detector->similarity, 93);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Alarms, EachCameraAlarmsOnItsOwnAndTheSnapshotNamesStayUnique) {
    // The program gives every camera its detector, all sharing one counter.
    auto counter = std::make_shared<int>(1);
    double doorValue = 1.0, yardValue = 1.0;
    AlarmDetector door(global, rowWriter, *rc.chosenCamera(), clock, errors, dir.folder(), counter);
    door.setComparer([&](const QImage&, const QImage&) { return doorValue; });
    rc.pressMonitoringButton();
    pushFrame();
    // Selecting index 1 makes "Yard" the chosen camera for the second detector.
    rc.selectDevice(1);
    AlarmDetector yardDetector(global, rowWriter, *rc.chosenCamera(), clock, errors, dir.folder(),
                               counter);
    yardDetector.setComparer([&](const QImage&, const QImage&) { return yardValue; });
    rc.pressMonitoringButton();
    yard->push();
    QCoreApplication::processEvents();
    door.renewReference();
    yardDetector.renewReference();
    ASSERT_TRUE(door.HasReference && yardDetector.HasReference);

    // A change before the door camera only.
    doorValue = 0.5;
    door.checkForAlarm();
    yardDetector.checkForAlarm();
    door.finishSnapshots();
    yardDetector.finishSnapshots();
    ASSERT_EQ(rows().size(), 1u);
    // sxt holds the name of the camera that alarmed.
    EXPECT_EQ(rows()[0].sxt, QStringLiteral("USB Camera"));
    EXPECT_TRUE(rc.camera(QStringLiteral("USB Camera"))->alarmMarked());
    EXPECT_FALSE(rc.camera(QStringLiteral("Yard"))->alarmMarked());

    // Both in the same second: two snapshots, two names.
    yardValue = 0.5;
    door.checkForAlarm();
    yardDetector.checkForAlarm();
    door.finishSnapshots();
    yardDetector.finishSnapshots();
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].sxt, QStringLiteral("Yard"));
    EXPECT_TRUE(rc.camera(QStringLiteral("Yard"))->alarmMarked());
    // The door's two alarms and the yard's one share one second; the shared counter gives 2, then
    // 3 for the door and 4 for the yard, which ticked after it.
    EXPECT_EQ(snapshotFiles(),
              (QStringList{"2103050807092.jpg", "2103050807093.jpg", "2103050807094.jpg"}));
}

TEST_F(Alarms, ADiskErrorIsReportedOnceAndDetectionResumes) {
    monitorWithReference();
    comparerValue = 0.5;
    // The 500 ms timer is only passed to runGuardedTick and is never left to fire itself.
    QTimer tbj;
    tbj.setInterval(500);
    tbj.start();
    // Removing sourcejpg makes every snapshot write fail.
    QDir(dir.file(QStringLiteral("sourcejpg"))).removeRecursively();
    for (int i = 0; i < 4; ++i)
        runGuardedTick(tbj, QStringLiteral("tbjTimer"), errors,
                       [this] { detector->checkForAlarm(); });
    detector->finishSnapshots();
    EXPECT_TRUE(tbj.isActive());
    // Four failing ticks make one entry with a count of 4 rather than four entries, and the timer
    // stays active.
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_EQ(errors.entries()[0].count, 4);
    EXPECT_TRUE(rows().empty());

    // With the folder back, the next tick writes its snapshot and row again.
    QDir(dir.path()).mkdir(QStringLiteral("sourcejpg"));
    runGuardedTick(tbj, QStringLiteral("tbjTimer"), errors, [this] { detector->checkForAlarm(); });
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(detector->referenceTimer()->interval(), 10000);
    EXPECT_TRUE(detector->referenceTimer()->isActive());
}

} // namespace
