// Two cameras monitored at once through the page's controller: fake cameras,
// a fake AVI writer per camera and a fixed clock, against a copy of the real
// database file.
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
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kDoor = QStringLiteral("大门 USB");
const QString kYard = QStringLiteral("院子: 网络/1");

// Members are built in declaration order, so dir, global, db, clock, errors, rowWriter, present
// and capture all exist before rc's initializer calls makeController; the constructor body, with
// db.open and the strzxylj assignment, runs only after that controller exists.
struct SeveralCameras : ::testing::Test {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 5))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    RowWriter rowWriter{db, errors};
    // The capture lambda reads present each time it builds the device list, so changing present
    // before makeController or lookForAwaitedCameras changes which cameras exist; a camera's index
    // is its place in this list.
    QStringList present{kDoor, kYard};
    // Every call builds new FakeCaptureDevice objects, one per name in present, so every device
    // here can be cast to FakeCaptureDevice as device() and the failing-start test do.
    CaptureSystem capture{[this] {
        CaptureSystem::DeviceList list;
        for (const QString& name : std::as_const(present))
            list.push_back(std::make_unique<FakeCaptureDevice>(name));
        return list;
    }};
    // The factory hands each writer out as a unique_ptr, so these raw pointers stay usable only
    // while the writer's owner keeps it; the restart test clears the list after each rc.reset().
    std::vector<FakeAviWriter*> writers; // in the order the cameras got them
    // makeController uses writers, global, rowWriter, capture, clock, messages and errors, all
    // declared above rc, so they are already constructed when this initializer runs.
    std::unique_ptr<RecordingController> rc = makeController();

    SeveralCameras() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"avi"});
        EXPECT_TRUE(db.open(dir.folder()));
        global.strzxylj = dir.file(QStringLiteral("avi"));
    }

    // A controller as the program makes it at each start.
    std::unique_ptr<RecordingController> makeController() {
        auto made = std::make_unique<RecordingController>(
            global, rowWriter, capture,
            [this] {
                // The factory runs once per writer the controller asks for, so writers[0] belongs
                // to whichever camera asked first; in the first test that is the door camera,
                // started first.
                auto writer = std::make_unique<FakeAviWriter>();
                writers.push_back(writer.get());
                return writer;
            },
            clock, messages, errors);
        made->setRotationPauseMs(0);
        // refillDevices reads the capture list now, so the controller knows only the cameras in
        // present at this moment.
        made->refillDevices();
        return made;
    }
    CameraRecorder& recorder(const QString& name) {
        // EXPECT_NE only records a failure and the reference is still taken, so callers must name
        // a camera the controller already has a recorder for.
        CameraRecorder* c = rc->camera(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return *c;
    }
    FakeCaptureDevice& device(const QString& name) {
        return *static_cast<FakeCaptureDevice*>(recorder(name).channel().device().get());
    }
    void start(const QString& name) {
        // The button acts on the selected device, so each helper selects the camera first, by its
        // index in deviceNames.
        rc->selectDevice(static_cast<int>(rc->deviceNames().indexOf(name)));
        // An ASSERT in a void helper returns only from the helper, not from the calling test.
        ASSERT_FALSE(rc->monitoring()) << name.toStdString();
        rc->pressMonitoringButton();
        ASSERT_TRUE(rc->monitoring()) << name.toStdString();
    }
    void stop(const QString& name) {
        rc->selectDevice(static_cast<int>(rc->deviceNames().indexOf(name)));
        ASSERT_TRUE(rc->monitoring()) << name.toStdString();
        rc->pressMonitoringButton();
    }
    // One frame of each camera named, each recorded before this returns.
    void frames(const QStringList& names) {
        for (const QString& name : names) {
            CameraRecorder& c = recorder(name);
            bool shown = false;
            // The connection is made before push so a picture signalled during push is not missed;
            // using &c as context ties the lambda's life to the recorder.
            const auto seen = QObject::connect(&c, &CameraRecorder::pictureChanged, &c,
                                               [&shown] { shown = true; });
            device(name).push();
            // qWaitFor keeps the event loop running for up to 5000 ms, so a picture delivered
            // through queued events still sets shown.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000)) << name.toStdString();
            // The lambda captures the local shown by reference, so it is disconnected before that
            // variable goes out of scope.
            QObject::disconnect(seen);
        }
    }
    std::vector<store::RecordingRow> rowsOf(const QString& name) {
        std::vector<store::RecordingRow> mine;
        // Rows keep the order allRecordings gives them; the tests read [0] as the camera's first
        // recording and [1] as the next.
        for (const store::RecordingRow& row : store::allRecordings(db))
            if (row.sxt == name)
                mine.push_back(row);
        return mine;
    }
    QString reportText() const {
        QStringList texts;
        for (const auto& e : errors.entries())
            texts << e.text;
        return texts.join(QLatin1Char('\n'));
    }
};

TEST_F(SeveralCameras, EachCameraStartsStopsAndRecordsOnItsOwnInItsOwnFolder) {
    start(kDoor);
    frames({kDoor});
    // Choosing the other camera shows its own state: it is not monitored.
    rc->selectDevice(1);
    EXPECT_FALSE(rc->monitoring());
    EXPECT_EQ(rc->caption(), QStringLiteral("开始监控"));
    start(kYard);
    EXPECT_TRUE(recorder(kDoor).monitoring()) << "starting one camera stops no other";
    frames({kDoor, kYard, kDoor});

    const auto door = rowsOf(kDoor), yard = rowsOf(kYard);
    ASSERT_EQ(door.size(), 1u);
    ASSERT_EQ(yard.size(), 1u);
    // Each in its folder under the recording folder, the name made fit for a
    // file name.
    EXPECT_EQ(door[0].strpath, global.strzxylj + QStringLiteral("/大门 USB/260310093005.avi"));
    EXPECT_EQ(yard[0].strpath, global.strzxylj + QStringLiteral("/院子_ 网络_1/260310093005.avi"));
    EXPECT_TRUE(QFile::exists(door[0].strpath));
    EXPECT_TRUE(QFile::exists(yard[0].strpath));
    // Each camera's frames in its own writer.
    ASSERT_EQ(writers.size(), 2u);
    // Each writer's created list holds one entry, the path followed by "|msvc", so each camera
    // opened exactly one file.
    EXPECT_EQ(writers[0]->created, QStringList{door[0].strpath + QStringLiteral("|msvc")});
    EXPECT_EQ(writers[1]->created, QStringList{yard[0].strpath + QStringLiteral("|msvc")});
    EXPECT_EQ(writers[0]->frames.size(), 3u);
    EXPECT_EQ(writers[1]->frames.size(), 1u);

    stop(kDoor);
    // A wjid of 1 marks a finished recording and 0 one still being written, as the two checks
    // show.
    EXPECT_EQ(rowsOf(kDoor)[0].wjid, 1) << "the stopped camera's recording is finished";
    EXPECT_EQ(rowsOf(kYard)[0].wjid, 0) << "the other camera's is not";
    EXPECT_TRUE(recorder(kYard).monitoring());
    EXPECT_TRUE(recorder(kYard).channel().connected());
    EXPECT_FALSE(recorder(kDoor).channel().connected());
    frames({kYard});
    // The selected camera here is the stopped door camera, so isMonitoring is still true only
    // because the yard camera runs.
    EXPECT_TRUE(rc->isMonitoring());
    stop(kYard);
    EXPECT_FALSE(rc->isMonitoring());
    EXPECT_EQ(rowsOf(kYard)[0].wjid, 1);
}

TEST_F(SeveralCameras, RotationLossAndReturnOfOneCameraLeaveTheOthersRecordingAlone) {
    start(kDoor);
    start(kYard);
    frames({kDoor, kYard});
    const QString yardFile = rowsOf(kYard)[0].strpath;

    // One camera's rotation.
    clock.advanceSecs(2);
    recorder(kDoor).rotate();
    // The new row appears only after rotation completes, so the test waits for the second door
    // row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(kDoor).size() == 2; }, 5000));
    frames({kDoor, kYard});
    EXPECT_EQ(rowsOf(kDoor)[0].wjid, 1);
    ASSERT_EQ(rowsOf(kYard).size(), 1u);
    EXPECT_EQ(rowsOf(kYard)[0].wjid, 0);

    // The door camera goes quiet while the yard camera sends on.
    for (int i = 0; i < 6; ++i) {
        clock.advanceSecs(1);
        frames({kYard});
        rc->checkFrameArrival();
    }
    EXPECT_TRUE(recorder(kDoor).waitingForCamera());
    EXPECT_FALSE(recorder(kYard).waitingForCamera());
    // Row [1] is the door recording made after the rotation.
    EXPECT_EQ(rowsOf(kDoor)[1].wjid, 1) << "what the lost camera recorded is finished";
    ASSERT_EQ(rowsOf(kYard).size(), 1u);
    EXPECT_EQ(rowsOf(kYard)[0].wjid, 0);
    EXPECT_EQ(rowsOf(kYard)[0].strpath, yardFile);
    // The single entry is the door camera's loss; the yard camera adds none.
    ASSERT_EQ(errors.entries().size(), 1) << reportText().toStdString();
    EXPECT_TRUE(errors.entries()[0].text.contains(kDoor));

    // Its frames come again (the reconnection opened it afresh).
    clock.advanceSecs(3);
    rc->checkFrameArrival();
    frames({kDoor, kYard});
    EXPECT_FALSE(recorder(kDoor).waitingForCamera());
    // The third door row is the recording begun after the camera returned.
    EXPECT_EQ(rowsOf(kDoor).size(), 3u);
    ASSERT_EQ(errors.entries().size(), 2) << "its return is a line of its own";
    EXPECT_TRUE(errors.entries()[1].text.contains(kDoor));
    EXPECT_TRUE(errors.entries()[1].text.contains(QStringLiteral("又送出了画面")));
    EXPECT_EQ(rowsOf(kYard).size(), 1u);
}

TEST_F(SeveralCameras, ACameraThatFailsToStartLeavesTheRunningOneUntouched) {
    start(kDoor);
    frames({kDoor});
    rc->selectDevice(1);
    // The yard camera cannot be opened: its start fails to the caller.
    static_cast<FakeCaptureDevice*>(capture.device(1).get())->failOpen = true;
    EXPECT_THROW(rc->pressMonitoringButton(), CaptureError);
    EXPECT_TRUE(recorder(kDoor).monitoring());
    EXPECT_TRUE(recorder(kDoor).channel().connected());
    frames({kDoor});
    // The door camera still has its one recording, unfinished, so the failed start touched neither
    // its row nor its connection.
    EXPECT_EQ(rowsOf(kDoor).size(), 1u);
    EXPECT_EQ(rowsOf(kDoor)[0].wjid, 0);
}

TEST_F(SeveralCameras, TheMonitoredCamerasStartAgainAfterARestartAndAMissingOneIsWaitedFor) {
    start(kDoor);
    start(kYard);
    rc.reset(); // the program ends
    // The old controller's writers went with it, so the list restarts for the new controller,
    // whose writers it records from index 0.
    writers.clear();
    // Both names are kept; the yard camera is gone at the next start.
    present = QStringList{kDoor};
    rc = makeController();
    EXPECT_EQ(rc->rememberedCameras(), (QStringList{kDoor, kYard}));
    rc->toggleMonitoring(); // the automatic start
    EXPECT_TRUE(recorder(kDoor).monitoring());
    EXPECT_EQ(rc->awaitedCameras(), QStringList{kYard});
    // The missing yard camera is reported once, by name.
    ASSERT_EQ(errors.entries().size(), 1) << reportText().toStdString();
    EXPECT_TRUE(errors.entries()[0].text.contains(kYard));

    rc->lookForAwaitedCameras();
    EXPECT_EQ(rc->awaitedCameras(), QStringList{kYard}) << "still missing";
    // A second look while it is still missing adds no entry.
    EXPECT_EQ(errors.entries().size(), 1) << "waiting is reported once";

    present = QStringList{kDoor, kYard};
    rc->lookForAwaitedCameras();
    EXPECT_TRUE(rc->awaitedCameras().isEmpty());
    ASSERT_NE(rc->camera(kYard), nullptr);
    EXPECT_TRUE(recorder(kYard).monitoring());
    EXPECT_TRUE(recorder(kDoor).monitoring()) << "the running camera was not restarted";
    // The door camera has two rows: one from before the restart and one from the automatic start,
    // and finding the yard camera made no third.
    EXPECT_EQ(rowsOf(kDoor).size(), 2u);
    frames({kDoor, kYard});

    // A camera stopped by the user is not started again.
    stop(kDoor);
    rc.reset();
    writers.clear();
    rc = makeController();
    // Stopping the door camera by hand removed it from the remembered names, so only the yard
    // camera is started.
    EXPECT_EQ(rc->rememberedCameras(), QStringList{kYard});
    rc->toggleMonitoring();
    EXPECT_EQ(rc->camera(kDoor), nullptr);
    EXPECT_TRUE(recorder(kYard).monitoring());
}

TEST(CameraFolderName, KeepsWhatAFileNameCanHoldAndReplacesTheRest) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"USB Camera", "USB Camera"},
        {"大门 摄像机", "大门 摄像机"},
        {"Yard/North", "Yard_North"},
        {R"(a\b:c*d?e"f<g>h|i)", "a_b_c_d_e_f_g_h_i"},
        {"tab\there", "tab_here"},
        {" .hidden. ", "hidden"},
        {"..", "_"},
        {"", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraFolderName(QString::fromUtf8(c.name)), QString::fromUtf8(c.folder))
            << c.name;
}

} // namespace
