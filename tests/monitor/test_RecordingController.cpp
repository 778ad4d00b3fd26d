// Monitoring and recording driven with a fake camera, a fake AVI writer and a
// fixed clock, against a copy of the real database file.
#include "monitor/FrameStamp.h"
#include "monitor/RecordingController.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/core/ErrorReport.h"
#include "settings/TGlobal.h"
#include "store/Recordings.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"
#include "support/FakeAviWriter.h"
#include "support/FakeCaptureDevice.h"
#include "support/FakeClock.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each entry gives a format name, a size and a maximum size. The second row is listed as 160x120
// up to 640x480, and picking it fills in the maximum.
const QList<VideoFormat> kWebcamFormats{
    {QStringLiteral("YUY2"), 640, 480, 640, 480},
    {QStringLiteral("YUY2"), 160, 120, 640, 480},
    {QStringLiteral("MJPG"), 1280, 720, 1280, 720},
};

using Row = store::RecordingRow;

// Keeps every picture the recorder feeds it, so a test can see which picture was handed over for
// each frame.
struct FakeRing final : FrameRingPort {
    void feed(const QImage& previous) override { fed.push_back(previous); }
    std::vector<QImage> fed;
};

// Members are built in declaration order. The database, row writer, capture system and writer
// therefore exist before the controller that holds references to them, and devices and
// secondCamera exist before the enumeration function that uses them.
struct Recording : ::testing::Test {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 5))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    RowWriter rowWriter{db, errors};
    FakeAviWriter writer;
    // Raw pointers into the list the capture system owns. They are cleared and refilled on every
    // enumeration, so a pointer kept from an earlier enumeration may name an object no longer in
    // use.
    std::vector<FakeCaptureDevice*> devices; // of the latest enumeration
    bool secondCamera = true;
    // Called again on every refill and refresh. Clearing secondCamera beforehand makes the second
    // device disappear from the next list.
    CaptureSystem capture{[this] {
        devices.clear();
        CaptureSystem::DeviceList list;
        auto cam =
            std::make_unique<FakeCaptureDevice>(QStringLiteral("USB Camera"), kWebcamFormats);
        devices.push_back(cam.get());
        list.push_back(std::move(cam));
        if (secondCamera) {
            auto other = std::make_unique<FakeCaptureDevice>(
                QStringLiteral("Other Camera"),
                QList<VideoFormat>{{QStringLiteral("MJPG"), 320, 240, 320, 240}});
            devices.push_back(other.get());
            list.push_back(std::move(other));
        }
        return list;
    }};
    RecordingController rc{global, rowWriter, capture, writer, clock, messages, errors};

    // Turns off the stderr echo of the error report, then lays out the program folder with its avi
    // folder and opens the database there. A zero rotation pause makes a rotation resume on the
    // next pass of the event loop, not after a delay.
    Recording() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"avi"});
        EXPECT_TRUE(db.open(dir.folder()));
        global.strzxylj = dir.file(QStringLiteral("avi"));
        rc.setRotationPauseMs(0);
        rc.refillDevices();
    }

    std::vector<Row> rows() { return store::allRecordings(db); }
    // An empty text means no settings file has been written yet; the default-size box test relies
    // on this.
    QString settingsText() const {
        QFile f(global.settingsPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The first device of the latest enumeration. After a re-enumeration this is a new object
    // unless the test puts the streaming one back.
    FakeCaptureDevice& camera() { return *devices.at(0); }
    // The chosen device is connected to its camera's recorder.
    bool connected() const {
        // Looks up the recorder by the chosen device's name. No recorder counts as not connected.
        CameraRecorder* c = rc.camera(rc.deviceName());
        return c && c->channel().connected();
    }
    // Waits until the posted frame event has run.
    void deliverFrame(QColor c = QColor(40, 60, 80)) {
        // Needs countFrames to have run first; otherwise framesSeen never grows and the wait fails
        // after 5 s.
        const int before = framesSeen;
        camera().push(c);
        ASSERT_TRUE(QTest::qWaitFor([&] { return framesSeen > before; }, 5000));
    }
    int framesSeen = 0;
    // Counts the frames every camera shows, chosen or not.
    void countFrames() {
        // Connects the recorders that exist now and, through cameraAdded, every recorder made
        // later, so frames are still counted after a recorder is created anew.
        const auto count = [this](CameraRecorder* c) {
            QObject::connect(c, &CameraRecorder::pictureChanged, &rc, [this] { ++framesSeen; });
        };
        for (CameraRecorder* c : rc.cameras())
            count(c);
        QObject::connect(&rc, &RecordingController::cameraAdded, &rc, count);
    }
};

TEST_F(Recording, ActivationListsTheDevicesAndTheFirstDevicesFormatsThenDisconnects) {
    EXPECT_EQ(rc.deviceNames(), (QStringList{"USB Camera", "Other Camera"}));
    EXPECT_EQ(rc.deviceIndex(), 0);
    EXPECT_EQ(rc.formatLines(), (QStringList{"YUY2 640x480 to 640x480", "YUY2 160x120 to 640x480",
                                             "MJPG 1280x720 to 1280x720"}));
    EXPECT_FALSE(connected());

    rc.selectDevice(1);
    EXPECT_EQ(rc.formatLines(), QStringList{"MJPG 320x240 to 320x240"});
    // Choosing a device stores its name in strdrive, which a later refill uses to choose it again.
    EXPECT_EQ(global.strdrive, QStringLiteral("Other Camera"));

    rc.refreshDevices();
    EXPECT_EQ(rc.deviceIndex(), 1) << "the chosen device stays chosen";
    EXPECT_EQ(rc.deviceNames().size(), 2);
    secondCamera = false;
    // With the second camera gone from the enumeration, the chosen index falls back to the first
    // device.
    rc.refreshDevices();
    EXPECT_EQ(rc.deviceIndex(), 0) << "gone: the first device";
}

TEST_F(Recording, RefreshingTheDevicesWhileMonitoringKeepsTheListAndTheRecording) {
    countFrames();
    rc.selectDevice(1);
    rc.pressMonitoringButton();
    ASSERT_TRUE(devices.at(1)->streaming());
    rc.refreshDevices();
    EXPECT_EQ(rc.deviceNames(), (QStringList{"USB Camera", "Other Camera"}));
    EXPECT_EQ(rc.deviceIndex(), 1) << "the list shows the device that records";
    EXPECT_TRUE(connected());
    EXPECT_TRUE(writer.isOpen());
    rc.pressMonitoringButton();
}

TEST_F(Recording, AFormatLineGivesItsMaximumSize) {
    struct Case {
        int row;
        const char* w;
        const char* h;
    };
    // Picking a row fills the width and height texts with its maximum size. Row 1 (160x120 up to
    // 640x480) therefore gives 640 and 480.
    for (const Case c : {Case{1, "640", "480"}, Case{2, "1280", "720"}}) {
        rc.pickFormat(c.row);
        EXPECT_EQ(rc.widthText(), QString::fromUtf8(c.w));
        EXPECT_EQ(rc.heightText(), QString::fromUtf8(c.h));
    }
}

TEST_F(Recording, StartNamesTheFileByTheClockInsertsAnOpenRowAndCapturesAt320By240) {
    rc.pressMonitoringButton();
    ASSERT_TRUE(rc.monitoring());
    // In the camera's own folder under the recording folder, made for it.
    const QString path = dir.file(QStringLiteral("avi/USB Camera/260310093005.avi"));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("avi/USB Camera"))).isDir());
    // Each created entry is the path and the codec joined by "|". With strgs not set to a
    // recognised codec, msvc is used.
    EXPECT_EQ(writer.created, QStringList{path + QStringLiteral("|msvc")});
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].sj, QStringLiteral("2026-03-10 09:30:05"));
    EXPECT_EQ(r[0].drq, QStringLiteral("2026-03-10"));
    EXPECT_EQ(r[0].wjmc, QStringLiteral("260310093005.avi"));
    EXPECT_EQ(r[0].strpath, path);
    EXPECT_EQ(r[0].wjid, 0);
    EXPECT_EQ(r[0].sxt, QStringLiteral("USB Camera"));
    // With the default-size box ticked, the size texts read 0, are saved as 0 and the capture runs
    // at 320x240.
    EXPECT_EQ(rc.widthText(), QStringLiteral("0"));
    EXPECT_EQ(rc.heightText(), QStringLiteral("0"));
    EXPECT_TRUE(settingsText().contains(QStringLiteral("strw1=0\nstrh1=0\n")));
    EXPECT_TRUE(camera().streaming());
    EXPECT_EQ(camera().size, QSize(320, 240));
    EXPECT_EQ(rc.caption(), QStringLiteral("停止监控"));
    EXPECT_EQ(rc.indicator(), RecordingController::Indicator::Lime);

    countFrames();
    deliverFrame();
    // The second press stops monitoring: the row is finished with wjid 1, the file is closed once
    // and the device is disconnected.
    rc.pressMonitoringButton();
    EXPECT_FALSE(rc.monitoring());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);
    EXPECT_EQ(writer.closes, 1);
    EXPECT_FALSE(connected());
    EXPECT_EQ(rc.caption(), QStringLiteral("开始监控"));
    EXPECT_EQ(rc.indicator(), RecordingController::Indicator::Red);
}

TEST_F(Recording, TheCaptureSizeComesFromTheFieldsUnlessTheDefaultBoxIsTicked) {
    struct Case {
        const char* w;
        const char* h;
        QSize captured;
        const char* stored;
    };
    // Unticking the box saves strfbl=0, so each start below takes its size from the two texts.
    rc.setDefaultSize(false);
    // Numbers are used as given. Text that is not a number, or an empty field, falls back to
    // 640x480 and is stored as such. "0" and "0" capture at 320x240 and are stored as 0.
    for (const Case c : {Case{"800", "600", {800, 600}, "strw1=800\nstrh1=600\n"},
                         Case{"abc", "600", {640, 480}, "strw1=640\nstrh1=480\n"},
                         Case{"", "", {640, 480}, "strw1=640\nstrh1=480\n"},
                         Case{"0", "0", {320, 240}, "strw1=0\nstrh1=0\n"}}) {
        SCOPED_TRACE(c.w);
        rc.setCaptureSizeTexts(QString::fromUtf8(c.w), QString::fromUtf8(c.h));
        rc.pressMonitoringButton();
        EXPECT_EQ(camera().size, c.captured);
        EXPECT_TRUE(settingsText().contains(QString::fromUtf8(c.stored)));
        EXPECT_TRUE(settingsText().contains(QStringLiteral("strfbl=0\n")));
        rc.pressMonitoringButton();
    }
}

TEST_F(Recording, AStopClosesTheOpenRowsOfItsCameraAndNoOthers) {
    // A row of this camera left open by a run that ended without a stop, and
    // the row of another camera that records.
    store::insertRecording(db, clock.now().addSecs(-3600), QStringLiteral("leftover.avi"),
                           dir.file(QStringLiteral("avi/USB Camera/leftover.avi")),
                           QStringLiteral("USB Camera"));
    store::insertRecording(db, clock.now().addSecs(-60), QStringLiteral("other.avi"),
                           dir.file(QStringLiteral("avi/yard/other.avi")), QStringLiteral("yard"));
    rc.pressMonitoringButton();
    countFrames();
    deliverFrame();
    rc.pressMonitoringButton();
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].wjid, 1) << "its own leftover";
    EXPECT_EQ(r[1].wjid, 0) << "another camera's recording goes on";
    // The stop finishes every open row whose camera is "USB Camera", the leftover included, and
    // leaves the row of "yard" open.
    EXPECT_EQ(r[2].wjid, 1);
}

TEST_F(Recording, AStopBeforeTheFirstFrameLeavesNeitherFileNorRow) {
    // A camera that has sent nothing yet (a network camera still
    // connecting after a rotation): its recording never came into being.
    rc.pressMonitoringButton();
    // The row is inserted at the start, before any frame arrives.
    ASSERT_EQ(rows().size(), 1u);
    const QString path = rows()[0].strpath;
    // Stopping without a frame removes the file and deletes its row.
    rc.pressMonitoringButton();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(rows().empty()) << "a row names a file that does not exist";
}

TEST_F(Recording, WithoutSavingVideoARowIsStillInsertedAndNothingIsWritten) {
    // With strsfbcsp "0", no file is created or written, yet a row with a path is inserted and
    // finished at stop.
    global.strsfbcsp = QStringLiteral("0");
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    EXPECT_TRUE(writer.created.isEmpty());
    EXPECT_TRUE(writer.frames.empty());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(rows()[0].strpath.isEmpty());
    EXPECT_FALSE(rc.picture().isNull()) << "frames are still shown";
    rc.pressMonitoringButton();
    EXPECT_EQ(rows()[0].wjid, 1);
    EXPECT_EQ(writer.closes, 0);
}

TEST_F(Recording, AFileThatCannotBeCreatedEmptiesTheFolderSettingAndMonitoringGoesOn) {
    // When creating the file fails, a message is shown and the recording folder setting is emptied
    // in memory and in the file. Monitoring and the live picture go on with no row.
    writer.failCreate = true;
    rc.pressMonitoringButton();
    EXPECT_EQ(messages.shown,
              QStringList{QStringLiteral("系统对电脑环境进行了初始化，请退出软件再进入")});
    EXPECT_TRUE(global.strzxylj.isEmpty());
    EXPECT_TRUE(settingsText().contains(QStringLiteral("strzxylj=\n")));
    EXPECT_TRUE(rc.monitoring());
    EXPECT_TRUE(camera().streaming());
    EXPECT_TRUE(rows().empty()) << "no row names a file that never came into being";

    writer.failCreate = false;
    // The clock has not moved, so the same name is built, now under the empty folder.
    rc.pressMonitoringButton();
    rc.pressMonitoringButton();
    EXPECT_EQ(rows().back().strpath, QStringLiteral("/USB Camera/260310093005.avi"))
        << "until a restart the path is built on the empty folder";
}

TEST_F(Recording, RotationStartsANewRecordingAlsoWhenStopped) {
    // A rotation also starts a stopped camera, after the zero pause has passed through the event
    // loop.
    rc.rotate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rc.monitoring(); }));
    EXPECT_EQ(writer.created.size(), 1);

    // Rotating stops the camera during the pause. Its recording had no frame, so neither a file
    // nor a row is kept.
    clock.advanceSecs(2600);
    rc.rotate();
    EXPECT_FALSE(rc.monitoring()) << "closed during the pause";
    EXPECT_TRUE(rows().empty()) << "the first recording got no frame: no file, no row";
    EXPECT_EQ(writer.closes, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rc.monitoring(); }));
    ASSERT_EQ(writer.created.size(), 2);
    // The new name is 2600 s after 09:30:05, which is 10:13:25.
    EXPECT_TRUE(writer.created[1].contains(QStringLiteral("260310101325.avi")));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 0);
    EXPECT_EQ(rc.caption(), QStringLiteral("停止监控"));
    EXPECT_EQ(rc.chosenCamera()->rotationTimer()->interval(), 2600000);
    EXPECT_TRUE(rc.chosenCamera()->rotationTimer()->isActive());
}

TEST_F(Recording, AFormatListingWhileMonitoringNeverTouchesTheRunningCapture) {
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    FakeCaptureDevice* const running = &camera();
    // Activation (window clicked, a dialog closed, shown from the tray), a
    // device change and a refresh all list formats during monitoring.
    struct Step {
        const char* what;
        std::function<void()> run;
        QStringList formats;
    };
    const QStringList webcam{"YUY2 640x480 to 640x480", "YUY2 160x120 to 640x480",
                             "MJPG 1280x720 to 1280x720"};
    const Step steps[] = {
        {"activation", [&] { rc.refillDevices(); }, webcam},
        {"other device chosen", [&] { rc.selectDevice(1); }, {"MJPG 320x240 to 320x240"}},
        {"first device chosen again", [&] { rc.selectDevice(0); }, webcam},
        {"refresh", [&] { rc.refreshDevices(); }, webcam},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // A new enumeration makes new device objects; the system keeps the
        // streaming one in its place in the list.
        devices[0] = running;
        EXPECT_EQ(rc.formatLines(), step.formats);
        CameraRecorder* usb = rc.camera(QStringLiteral("USB Camera"));
        ASSERT_NE(usb, nullptr);
        EXPECT_TRUE(usb->monitoring());
        EXPECT_TRUE(usb->channel().connected());
        EXPECT_TRUE(writer.isOpen());
        // Listing the other device's formats opens it only for that, and it must be closed again.
        EXPECT_FALSE(devices.at(1)->isOpen()) << "the other device is only opened to list";
        const size_t before = writer.frames.size();
        deliverFrame();
        EXPECT_EQ(writer.frames.size(), before + 1) << "frames are still recorded";
    }
    EXPECT_EQ(rc.caption(), QStringLiteral("停止监控"));
    rc.pressMonitoringButton();
}

TEST_F(Recording, ALostCameraIsReportedOnceReconnectedAndRecordingGoesOnInANewFile) {
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    ASSERT_EQ(writer.created.size(), 1);

    // Frames stop: nothing happens before 5 s.
    clock.advanceSecs(4);
    rc.checkFrameArrival();
    EXPECT_FALSE(rc.waitingForCamera());
    EXPECT_EQ(rows()[0].wjid, 0);

    // At 5 s the camera counts as lost: the recording is closed and its row finished, while
    // monitoring and the caption stay, and one error line is written.
    clock.advanceSecs(1);
    rc.checkFrameArrival();
    EXPECT_TRUE(rc.waitingForCamera());
    EXPECT_TRUE(rc.monitoring()) << "the button stays down";
    EXPECT_EQ(rc.caption(), QStringLiteral("停止监控"));
    EXPECT_EQ(rc.indicator(), RecordingController::Indicator::Waiting);
    EXPECT_EQ(rows()[0].wjid, 1) << "what was recorded is finished";
    EXPECT_EQ(writer.closes, 1);
    ASSERT_EQ(errors.entries().size(), 1);

    // The camera is gone: reconnection is tried every 3 s, still one line.
    const int opensBefore = camera().opens;
    camera().failOpen = true;
    for (int i = 0; i < 3; ++i) {
        clock.advanceSecs(3);
        rc.checkFrameArrival();
    }
    EXPECT_EQ(camera().opens, opensBefore) << "every open failed";
    EXPECT_EQ(errors.entries().size(), 1);
    EXPECT_EQ(errors.entries()[0].count, 1);
    EXPECT_EQ(rows().size(), 1u) << "no row for a recording without frames";

    // It comes back: the next try connects, the first frame starts a new file.
    camera().failOpen = false;
    clock.advanceSecs(3);
    rc.checkFrameArrival();
    EXPECT_TRUE(camera().streaming());
    EXPECT_EQ(writer.created.size(), 1) << "no file before a frame arrives";
    deliverFrame();
    EXPECT_FALSE(rc.waitingForCamera());
    EXPECT_EQ(rc.indicator(), RecordingController::Indicator::Lime);
    ASSERT_EQ(writer.created.size(), 2);
    EXPECT_TRUE(writer.created[1].contains(QStringLiteral("260310093022.avi")));
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].wjid, 0);
    EXPECT_EQ(writer.frames.size(), 2u) << "the first frame after the return is recorded";

    rc.pressMonitoringButton();
    EXPECT_EQ(rows()[1].wjid, 1);
}

TEST_F(Recording, ACameraThatConnectsAgainByItselfIsLeftToDoSoAndRecordsInANewFile) {
    // A network camera waits longer after each failed try; opening it afresh
    // every 3 s would cut its tries short.
    camera().reconnects = true;
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    const int opens = camera().opens;
    clock.advanceSecs(5);
    rc.checkFrameArrival();
    ASSERT_TRUE(rc.waitingForCamera());
    ASSERT_EQ(errors.entries().size(), 1);
    for (int i = 0; i < 5; ++i) {
        clock.advanceSecs(3);
        rc.checkFrameArrival();
    }
    EXPECT_EQ(camera().opens, opens) << "the camera was opened afresh";
    EXPECT_TRUE(camera().streaming()) << "the camera was closed";
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);

    // A frame from the camera ends the waiting, starts a second file and adds a second error line
    // reporting the return.
    deliverFrame();
    EXPECT_FALSE(rc.waitingForCamera());
    EXPECT_EQ(writer.created.size(), 2u);
    // The loss and the return, a line each.
    ASSERT_EQ(errors.entries().size(), 2);
    EXPECT_TRUE(errors.entries()[1].text.contains(QStringLiteral("又送出了画面")));
}

TEST_F(Recording, TheChosenDeviceIsChosenAgainByItsNameElseTheFirst) {
    // A network camera after a webcam is recorded again after a restart.
    global.strdrive = QStringLiteral("Other Camera");
    rc.refillDevices();
    EXPECT_EQ(rc.deviceIndex(), 1);
    EXPECT_EQ(rc.formatLines(), QStringList{QStringLiteral("MJPG 320x240 to 320x240")});
    rc.pressMonitoringButton();
    ASSERT_NE(rc.camera(QStringLiteral("Other Camera")), nullptr);
    EXPECT_TRUE(rc.camera(QStringLiteral("Other Camera"))->channel().connected());
    rc.pressMonitoringButton();

    // Gone: the first device, as before.
    secondCamera = false;
    rc.refillDevices();
    EXPECT_EQ(rc.deviceIndex(), 0);
}

TEST_F(Recording, AFullDiskClosesTheRecordingAndANewOneBeginsWhenThereIsRoomAgain) {
    FakeFreeSpace space;
    rc.setFreeSpace(&space);
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    ASSERT_EQ(writer.frames.size(), 1u);

    // The disk fills up: the recording is closed with what it holds, its row
    // finished; monitoring and the live picture go on.
    writer.failAppends = true;
    deliverFrame();
    EXPECT_TRUE(rc.recordingSuspended());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(writer.closes, 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);
    EXPECT_TRUE(rc.monitoring());
    EXPECT_TRUE(camera().streaming());
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(errors.entries()[0].text.contains(QStringLiteral("No space left")));

    // Still full: no new file, however long it stays so.
    space.bytes = 1024;
    for (int i = 0; i < 3; ++i) {
        clock.advanceSecs(3);
        deliverFrame();
        rc.checkFrameArrival();
    }
    EXPECT_EQ(writer.created.size(), 1);
    EXPECT_EQ(rows().size(), 1u);

    // Room again, but the disk refuses the first frame of the new file: that
    // file leaves neither a file nor a row, and the failure is counted.
    space.bytes = RecordingController::kResumeFreeBytes;
    clock.advanceSecs(3);
    rc.checkFrameArrival();
    ASSERT_EQ(writer.created.size(), 2);
    deliverFrame();
    EXPECT_TRUE(rc.recordingSuspended());
    EXPECT_EQ(rows().size(), 1u) << "no row for a file that got no frame";
    EXPECT_EQ(errors.entries()[0].count, 2);

    // The disk takes frames again: recording goes on in a new file.
    writer.failAppends = false;
    clock.advanceSecs(3);
    rc.checkFrameArrival();
    EXPECT_FALSE(rc.recordingSuspended());
    ASSERT_EQ(writer.created.size(), 3);
    deliverFrame();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].wjid, 0);
    // A row is inserted only with the file's first appended frame. Its path is the created entry
    // without the "|codec" suffix.
    EXPECT_TRUE(writer.created[2].startsWith(rows()[1].strpath));
    // Only the frames actually appended are kept: the first and the last one.
    EXPECT_EQ(writer.frames.size(), 2u);

    rc.pressMonitoringButton();
    EXPECT_EQ(rows()[1].wjid, 1);
}

TEST_F(Recording, ALockedDatabaseHoldsBackNoRecordingAndGetsItsRowsLater) {
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(Tdbhouse::databasePath(dir.folder()));
    ASSERT_TRUE(other.open());
    // Another connection holds an exclusive transaction, so every row write fails while recording
    // itself goes on.
    ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("begin exclusive")));

    countFrames();
    rc.pressMonitoringButton();
    deliverFrame();
    rc.pressMonitoringButton();
    rc.pressMonitoringButton();
    deliverFrame();
    EXPECT_EQ(writer.frames.size(), 2u) << "both recordings are made";
    // The row writer holds the three failed writes in order: first start, first stop, second
    // start.
    EXPECT_EQ(rowWriter.waiting(), 3) << "start, stop, start";

    QSqlQuery(other).exec(QStringLiteral("commit"));
    other.close();
    // The handle is released before removeDatabase, since Qt warns when a connection is removed
    // while a QSqlDatabase still refers to it.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // A retry after the lock is gone writes the waiting rows: the first recording finished, the
    // second still open.
    rowWriter.retry();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].wjid, 1);
    EXPECT_EQ(rows()[1].wjid, 0);
    EXPECT_EQ(rows()[1].strpath + QStringLiteral("|msvc"), writer.created[1]);
}

TEST_F(Recording, TheCodecNameIsTakenWithoutCaseAndAnUnknownOneRecordsWithTheDefault) {
    struct Case {
        const char* setting;
        const char* codec;
        int reports;
    };
    for (const Case c : {Case{"Xvid", "Xvid", 0}, Case{"xvid", "Xvid", 0}, Case{"XVID", "Xvid", 0},
                         Case{"msvc", "msvc", 0}, Case{"MSVC", "msvc", 0}, Case{"divx", "msvc", 1},
                         Case{"divx", "msvc", 1}}) {
        SCOPED_TRACE(c.setting);
        global.strgs = QString::fromUtf8(c.setting);
        writer.created.clear();
        rc.pressMonitoringButton();
        ASSERT_EQ(writer.created.size(), 1);
        EXPECT_TRUE(writer.created[0].endsWith(QStringLiteral("|") + QString::fromUtf8(c.codec)));
        EXPECT_TRUE(messages.shown.isEmpty()) << "recording goes on without a box";
        EXPECT_EQ(errors.entries().size(), c.reports) << "one line however often";
        EXPECT_EQ(global.strgs, QString::fromUtf8(c.setting)) << "the setting stays as written";
        rc.pressMonitoringButton();
    }
}

TEST_F(Recording, NoFramesAreExpectedWhileStopped) {
    rc.pressMonitoringButton();
    rc.pressMonitoringButton();
    clock.advanceSecs(60);
    rc.checkFrameArrival();
    // While stopped, a minute without frames neither marks the camera as lost nor writes an error,
    // even though the frame-watch timer stays active.
    EXPECT_FALSE(rc.waitingForCamera());
    EXPECT_TRUE(errors.entries().isEmpty());
    EXPECT_EQ(rc.indicator(), RecordingController::Indicator::Red);
    EXPECT_TRUE(rc.chosenCamera()->frameWatchTimer()->isActive());
}

TEST_F(Recording, EachFrameIsStampedRecordedAndTheRingGetsThePreviousPicture) {
    FakeRing ring;
    rc.chosenCamera()->setFrameRing(&ring);
    // With strjp "1", each frame feeds the ring the picture shown before it; with "0", the ring
    // gets nothing.
    global.strjp = QStringLiteral("1");
    countFrames();
    rc.pressMonitoringButton();
    deliverFrame(QColor(0, 0, 0));
    deliverFrame(QColor(0, 0, 200));
    ASSERT_EQ(writer.frames.size(), 2u);
    // Recorded frames have the 320x240 capture size.
    EXPECT_EQ(writer.frames[1].image.size(), QSize(320, 240));

    // The stamp is white pixels in the top-left corner and nowhere else.
    const QImage& rec = writer.frames[0].image;
    int white = 0;
    // The stamp must put over 20 white pixels in the top-left 160x20 area, while a pixel far from
    // it keeps the frame's black.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 160; ++x)
            white += rec.pixelColor(x, y) == QColor(255, 255, 255);
    EXPECT_GT(white, 20);
    EXPECT_EQ(rec.pixelColor(300, 200), QColor(0, 0, 0));

    ASSERT_EQ(ring.fed.size(), 2u);
    // The first frame had no previous picture, so the ring received a null image; the second frame
    // handed over the black one.
    EXPECT_TRUE(ring.fed[0].isNull()) << "before the first frame the view was empty";
    EXPECT_EQ(ring.fed[1].pixelColor(300, 200), QColor(0, 0, 0)) << "the previous frame";

    global.strjp = QStringLiteral("0");
    deliverFrame();
    EXPECT_EQ(ring.fed.size(), 2u);
    rc.pressMonitoringButton();
}

// The alarm compares pictures without the stamp; the recording keeps it.
TEST_F(Recording, TheAlarmsSampleIsTheFrameWithoutItsStamp) {
    countFrames();
    rc.pressMonitoringButton();
    const QColor ground(40, 60, 80);
    // Counts every pixel in the top-left 160x20 area that differs from the ground colour, white or
    // not.
    const auto whitePixels = [](const QImage& picture) {
        int white = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 160; ++x)
                white += picture.pixelColor(x, y) != QColor(40, 60, 80);
        return white;
    };
    deliverFrame(ground);
    ASSERT_GT(whitePixels(rc.picture()), 20) << "the live frame is stamped";
    // The frame has been taken from the capture: the sample is the same
    // picture with the stamp taken off again.
    const QImage sample = rc.takeSample();
    EXPECT_EQ(whitePixels(sample), 0);
    ASSERT_EQ(writer.frames.size(), 1u);
    EXPECT_GT(whitePixels(writer.frames[0].image), 20) << "the recorded frame keeps its stamp";
    deliverFrame(ground);
    EXPECT_GT(whitePixels(rc.picture()), 20) << "the next frame is stamped again";
    EXPECT_EQ(writer.frames.size(), 2u);
    rc.pressMonitoringButton();
}

TEST_F(Recording, TheDefaultSizeBoxWritesTheSettingsOnlyWhenItChanges) {
    // Ticking a box that is already ticked writes nothing, so no settings file exists yet.
    // Unticking writes strfbl=0.
    rc.setDefaultSizeBox(true);
    EXPECT_TRUE(settingsText().isEmpty());
    rc.setDefaultSizeBox(false);
    EXPECT_TRUE(settingsText().contains(QStringLiteral("strfbl=0\n")));
    EXPECT_FALSE(rc.defaultSize());
}

TEST_F(Recording, ASettingsFileThatCannotBeWrittenShowsItsErrorAndGoesOn) {
    // A folder in the settings file's place makes the write fail. The error is shown, and the
    // value is still changed in memory.
    QDir(dir.path()).mkdir(QStringLiteral("kelvor.ini"));
    rc.setDefaultSize(false);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0], QStringLiteral("Unable to write to ") + global.settingsPath());
    EXPECT_EQ(global.strfbl, QStringLiteral("0"));
}

TEST(FrameStampText, DateAndTimeWithoutTheTimeAtMidnight) {
    struct Case {
        QDateTime t;
        const char* text;
    };
    // Hours have no leading zero. At exactly 0:00:00 only the date is shown; one second later the
    // time appears again.
    for (const Case& c :
         {Case{QDateTime(QDate(2018, 6, 1), QTime(9, 5, 7)), "2018-06-01 9:05:07"},
          Case{QDateTime(QDate(2018, 6, 1), QTime(23, 59, 59)), "2018-06-01 23:59:59"},
          Case{QDateTime(QDate(2018, 6, 2), QTime(0, 0, 0)), "2018-06-02"},
          Case{QDateTime(QDate(2018, 6, 2), QTime(0, 0, 1)), "2018-06-02 0:00:01"}})
        EXPECT_EQ(frameStampText(c.t), QString::fromUtf8(c.text));
}

} // namespace
