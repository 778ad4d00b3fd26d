// A camera whose own stream is recorded as it comes, through the page's
// controller: a fake camera that hands over packets besides its pictures, a
// fake AVI writer and a fixed clock, against a copy of the real database.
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

#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kDoor = QStringLiteral("大门");

struct PassthroughRecording : ::testing::Test {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 5))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    RowWriter rowWriter{db, errors};
    int setup = 0; // the camera's settings as the dialog left them
    CaptureSystem capture{[this] {
        CaptureSystem::DeviceList list;
        auto camera = std::make_unique<FakeCaptureDevice>(kDoor);
        camera->reconnects = true; // a network camera
        camera->packets = true;
        camera->setup = setup;
        list.push_back(std::move(camera));
        return list;
    }};
    FakeAviWriter* writer = nullptr;
    std::unique_ptr<RecordingController> rc;

    PassthroughRecording() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"avi"});
        EXPECT_TRUE(db.open(dir.folder()));
        global.strzxylj = dir.file(QStringLiteral("avi"));
        global.strsfbcsp = QStringLiteral("1");
        rc = std::make_unique<RecordingController>(
            global, rowWriter, capture,
            [this] {
                auto made = std::make_unique<FakeAviWriter>();
                writer = made.get();
                return made;
            },
            clock, messages, errors);
        rc->setRotationPauseMs(0);
        rc->refillDevices();
    }
    CameraRecorder& recorder() { return *rc->camera(kDoor); }
    FakeCaptureDevice& device() {
        return *static_cast<FakeCaptureDevice*>(recorder().channel().device().get());
    }
    void start() {
        rc->selectDevice(0);
        rc->pressMonitoringButton();
        ASSERT_TRUE(rc->monitoring());
    }
    // One picture, shown before this returns.
    void picture() {
        bool shown = false;
        const auto seen = QObject::connect(&recorder(), &CameraRecorder::pictureChanged,
                                           &recorder(), [&shown] { shown = true; });
        device().push();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
        QObject::disconnect(seen);
    }
    // Packets (the first a key frame when `key`), handed to the writer
    // before this returns.
    void packets(int count, bool key = false) {
        const size_t target = writer->packets.size() + size_t(count);
        for (int i = 0; i < count; ++i)
            device().pushPacket(key && i == 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return writer->packets.size() >= target; }, 5000));
    }
    std::vector<store::RecordingRow> rows() { return store::allRecordings(db); }
    QStringList reportLines() const {
        QStringList texts;
        for (const auto& e : errors.entries())
            texts << e.text;
        return texts;
    }
};

TEST_F(PassthroughRecording, ThePacketsAreRecordedAndThePicturesOnlyShown) {
    start();
    ASSERT_NE(writer, nullptr);
    picture();
    packets(5, true);
    picture();
    EXPECT_TRUE(writer->frames.empty()) << "a picture went into a recording of the camera's stream";
    ASSERT_EQ(writer->created.size(), 1);
    const QString file = writer->created[0].section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(writer->packetsInFiles, QStringList(5, file));
    EXPECT_FALSE(recorder().picture().isNull());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].strpath, file);
    EXPECT_EQ(rows()[0].sxt, kDoor);
}

TEST_F(PassthroughRecording, ARotationSwitchesFilesWithoutLettingTheCameraGo) {
    start();
    packets(3, true);
    const int opens = device().opens;
    clock.advanceSecs(2);
    recorder().rotate();
    // No pause, no reconnection: the next packet goes into the next file.
    EXPECT_TRUE(rc->monitoring());
    EXPECT_EQ(device().opens, opens);
    EXPECT_TRUE(device().streaming());
    packets(2);
    ASSERT_EQ(writer->created.size(), 2);
    const QString second = writer->created[1].section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(writer->packetsInFiles.mid(3), QStringList(2, second));
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].wjid, 1);
    EXPECT_EQ(r[1].wjid, 0);
    EXPECT_EQ(r[1].strpath, second);
}

TEST_F(PassthroughRecording, ARunningCameraWhoseSettingsChangedGoesOnWithThemAtOnce) {
    start();
    packets(3, true);
    FakeCaptureDevice* const before = &device();
    // The device list read again, nothing changed: the camera runs on.
    rc->refillDevices();
    EXPECT_EQ(&device(), before);
    EXPECT_EQ(writer->created.size(), 1);

    // The user changed it in the network cameras dialog (say, to keep its
    // stream with a second stream): it starts again with the new settings.
    setup = 1;
    clock.advanceSecs(2);
    rc->refillDevices();
    EXPECT_TRUE(rc->monitoring());
    EXPECT_NE(&device(), before);
    EXPECT_EQ(device().setup, 1);
    EXPECT_TRUE(device().streaming());
    ASSERT_EQ(writer->created.size(), 2);
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].wjid, 1);
    EXPECT_EQ(r[1].wjid, 0);
    EXPECT_EQ(rc->rememberedCameras(), QStringList{kDoor});
}

TEST_F(PassthroughRecording, AFullDiskClosesTheRecordingAndTheCamerasPacketsGoOnInANewFile) {
    start();
    packets(3, true);
    // The disk fills up: the recording is closed with what it holds; the
    // camera stays connected and its packets are still handed over (the
    // writer holds them since the last key frame).
    writer->failAppends = true;
    device().pushPacket(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder().recordingSuspended(); }, 5000));
    EXPECT_FALSE(writer->isOpen());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);
    EXPECT_TRUE(device().streaming());
    packets(2);
    EXPECT_EQ(writer->packetsInFiles.mid(writer->packetsInFiles.size() - 2),
              QStringList(2, QString()));

    // Room again: the next packets go into a new file.
    writer->failAppends = false;
    clock.advanceSecs(3);
    rc->checkFrameArrival();
    EXPECT_FALSE(recorder().recordingSuspended());
    ASSERT_EQ(writer->created.size(), 2);
    packets(2, true);
    const QString second = writer->created[1].section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(writer->packetsInFiles.last(), second);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].wjid, 0);
}

TEST_F(PassthroughRecording, PacketsThatStopAreALostCameraThoughThePicturesGoOn) {
    start();
    packets(3, true);
    // The second stream still shows pictures; the main stream is silent (its
    // connection is gone, so no packets are handed over).
    device().packets = false;
    for (int i = 0; i < 6; ++i) {
        clock.advanceSecs(1);
        picture();
        rc->checkFrameArrival();
    }
    EXPECT_TRUE(recorder().waitingForCamera());
    EXPECT_FALSE(writer->isOpen()) << "the recording is closed";
    EXPECT_TRUE(writer->frames.empty()) << "a picture of a kept camera was re-compressed";
    EXPECT_EQ(writer->created.size(), 1) << "a file of its own for the pictures";
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);
    ASSERT_EQ(reportLines().size(), 1) << reportLines().join(QLatin1Char('\n')).toStdString();

    // Pictures alone do not bring it back, nor go into a recording; its
    // packets do, into a new file.
    picture();
    EXPECT_TRUE(recorder().waitingForCamera());
    EXPECT_TRUE(writer->frames.empty());
    device().packets = true;
    clock.advanceSecs(2);
    packets(2, true);
    EXPECT_FALSE(recorder().waitingForCamera());
    ASSERT_EQ(writer->created.size(), 2);
    const QString second = writer->created[1].section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(writer->packetsInFiles.last(), second);
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_EQ(reportLines().size(), 2);
    EXPECT_TRUE(reportLines()[1].contains(QStringLiteral("又送出了画面")));
}

TEST_F(PassthroughRecording, AStreamThatCannotBeKeptIsReCompressedAndReportedOnce) {
    start();
    packets(3, true);
    // B-frames showed up: the device decodes the main stream from now on.
    device().packets = false;
    device().refusal = QStringLiteral("the H264 stream has B-frames");
    clock.advanceSecs(1);
    picture();
    picture();
    ASSERT_EQ(writer->created.size(), 2) << "the pictures go into a new file";
    EXPECT_EQ(writer->frames.size(), 2u) << "every picture since the switch is recorded";
    rc->checkFrameArrival();
    rc->checkFrameArrival();
    const QStringList lines = reportLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("B-frames")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("重新压缩")));
    EXPECT_EQ(rows()[0].wjid, 1);

    // It is no lost camera: pictures keep coming, packets never again.
    for (int i = 0; i < 6; ++i) {
        clock.advanceSecs(1);
        picture();
        rc->checkFrameArrival();
    }
    EXPECT_FALSE(recorder().waitingForCamera());
}

// "录像方式" of a camera of the PC: offered when it lists Motion-JPEG, kept
// by name in the settings file, and applied to a running camera at once.
TEST(KeepStreamChoice, OfferedForAPcCameraWithMotionJpegKeptAndAppliedAtOnce) {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 5))};
    FakeMessageService messages;
    ErrorReport errors{clock};
    errors.setEchoToStderr(false);
    RowWriter rowWriter{db, errors};
    layOutProgramFolder(dir, {"avi"});
    ASSERT_TRUE(db.open(dir.folder()));
    global.strzxylj = dir.file(QStringLiteral("avi"));
    CaptureSystem capture{[] {
        CaptureSystem::DeviceList list;
        list.push_back(std::make_unique<FakeCaptureDevice>(
            QStringLiteral("USB MJPG"),
            QList<VideoFormat>{{QStringLiteral("YUY2"), 640, 480, 640, 480},
                               {QStringLiteral("MJPG"), 1280, 720, 1280, 720}}));
        list.push_back(std::make_unique<FakeCaptureDevice>(
            QStringLiteral("USB YUYV"),
            QList<VideoFormat>{{QStringLiteral("YUY2"), 640, 480, 640, 480}}));
        auto network = std::make_unique<FakeCaptureDevice>(
            QStringLiteral("网络"),
            QList<VideoFormat>{{QStringLiteral("MJPG"), 640, 480, 640, 480}});
        network->reconnects = true;
        list.push_back(std::move(network));
        return list;
    }};
    FakeAviWriter writer;
    auto makeController = [&] {
        auto made = std::make_unique<RecordingController>(global, rowWriter, capture, writer, clock,
                                                          messages, errors);
        made->refillDevices();
        return made;
    };
    auto rc = makeController();

    const struct {
        int device;
        bool offered;
    } offers[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& o : offers) {
        SCOPED_TRACE(o.device);
        rc->selectDevice(o.device);
        EXPECT_EQ(rc->keepStreamOffered(), o.offered);
        EXPECT_FALSE(rc->keepStream());
    }

    rc->selectDevice(0);
    rc->pressMonitoringButton();
    auto& camera = *static_cast<FakeCaptureDevice*>(capture.device(0).get());
    EXPECT_FALSE(camera.keepAsked);
    ASSERT_EQ(writer.created.size(), 1);

    // Chosen while it runs: it goes on at once in a new file, the new way.
    clock.advanceSecs(2);
    rc->setKeepStream(true);
    EXPECT_TRUE(rc->keepStream());
    EXPECT_TRUE(camera.keepAsked);
    EXPECT_TRUE(rc->monitoring());
    EXPECT_EQ(writer.created.size(), 2);
    EXPECT_EQ(rc->keptStreams(), QStringList{QStringLiteral("USB MJPG")});

    // Kept across a restart, for that camera only.
    rc.reset();
    rc = makeController();
    rc->selectDevice(0);
    EXPECT_TRUE(rc->keepStream());
    rc->selectDevice(1);
    EXPECT_FALSE(rc->keepStream());
    rc->selectDevice(0);
    rc->setKeepStream(false);
    EXPECT_TRUE(rc->keptStreams().isEmpty());
}

} // namespace
