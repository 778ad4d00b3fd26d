// The monitoring page: zoom controls of the live view, and the page mirroring
// the monitoring state.
#include "monitor/CameraGrid.h"
#include "monitor/MonitorPage.h"
#include "monitor/RecordingController.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/core/ErrorReport.h"
#include "platform/ui/PictureView.h"
#include "settings/TGlobal.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"
#include "support/FakeAviWriter.h"
#include "support/FakeCaptureDevice.h"
#include "support/FakeClock.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Shows a 900×600 page holding a grey 320×240 picture, with fit-to-window turned on through
// CheckBox3Click(true). Each test therefore starts fitted, with the track bar disabled.
struct Page : ::testing::Test {
    MonitorPage page;
    Page() {
        QImage picture(320, 240, QImage::Format_RGB888);
        picture.fill(Qt::gray);
        page.resize(900, 600);
        page.show();
        page.ImageEnView1->setPicture(picture);
        page.CheckBox3Click(true);
    }
};

TEST_F(Page, TheTrackBarZoomsWhenFitIsOffAndItsLabelShowsTheZoom) {
    page.CheckBox3->setChecked(false);
    // With fit off, the track bar value is the zoom in percent: 250% of 320×240 gives an 800×600
    // picture rectangle.
    page.TrackBar1->setValue(250);
    EXPECT_DOUBLE_EQ(page.ImageEnView1->zoom(), 250);
    EXPECT_EQ(page.Label27->text(), QStringLiteral("比例 (250%)"));
    EXPECT_EQ(page.ImageEnView1->pictureRect().size(), QSizeF(800, 600));
}

TEST_F(Page, DefaultZoomLeavesTheTrackBarAndItsLabelAlone) {
    page.CheckBox3->setChecked(false);
    page.TrackBar1->setValue(150);
    // BitBtn2 puts the view back to 100% without moving the track bar or rewriting its label, so
    // the label can show a zoom other than the view's.
    QTest::mouseClick(page.BitBtn2, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(page.ImageEnView1->zoom(), 100);
    EXPECT_EQ(page.TrackBar1->value(), 150);
    EXPECT_EQ(page.Label27->text(), QStringLiteral("比例 (150%)"));
}

TEST_F(Page, FitFollowsTheWindowAndUncheckingAppliesTheTrackBarAtOnce) {
    EXPECT_FALSE(page.TrackBar1->isEnabled());
    // While fitted, the zoom follows the widget's size rather than staying at 100, and the picture
    // fills either the full width or the full height of the view.
    const double fitted = page.ImageEnView1->zoom();
    EXPECT_NE(fitted, 100);
    const QRectF r = page.ImageEnView1->pictureRect();
    EXPECT_TRUE(qFuzzyCompare(r.width(), page.ImageEnView1->width()) ||
                qFuzzyCompare(r.height(), page.ImageEnView1->height()));

    // Unchecking fit enables the track bar and applies its current value, 100, at once.
    page.CheckBox3->setChecked(false);
    EXPECT_TRUE(page.TrackBar1->isEnabled());
    EXPECT_DOUBLE_EQ(page.ImageEnView1->zoom(), 100) << "the track bar stands at 100";
    EXPECT_EQ(page.Label27->text(), QStringLiteral("画面比例(100%)"));
}

TEST_F(Page, PictureControlsOpenOnlyWhileMonitoring) {
    // A 10 ms timer closes and counts any modal dialog that appears. Monitoring is not running, so
    // clicking BitBtn3 must open none within 50 ms.
    int dialogs = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ++dialogs;
            w->close();
        }
    });
    closer.start(10);
    QTest::mouseClick(page.BitBtn3, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(dialogs, 0);
}

TEST(PageBinding, ThePageShowsTheControllerStateAndForwardsClicks) {
    // The controller runs on fakes: one camera offering YUY2 from 160×120 up to 640×480, a single
    // AVI writer, a clock and a message service. Errors are not echoed to stderr.
    TempDir dir;
    TGlobal global(dir.file(QStringLiteral("kelvor")));
    Tdbhouse db;
    FakeClock clock;
    FakeMessageService messages;
    ErrorReport errors(clock);
    RowWriter rowWriter(db, errors);
    errors.setEchoToStderr(false);
    FakeAviWriter writer;
    CaptureSystem capture([] {
        CaptureSystem::DeviceList list;
        list.push_back(std::make_unique<FakeCaptureDevice>(
            QStringLiteral("USB Camera"),
            QList<VideoFormat>{{QStringLiteral("YUY2"), 160, 120, 640, 480}}));
        return list;
    });
    RecordingController rc(global, rowWriter, capture, writer, clock, messages, errors);
    MonitorPage page;
    page.bind(rc);
    global.strzxylj = dir.path();
    // Refilling the devices fills the bound page: the combo lists the camera, and the list shows
    // each format as its size range.
    rc.refillDevices();
    EXPECT_EQ(page.ComboBox1->count(), 1);
    EXPECT_EQ(page.ComboBox1->currentText(), QStringLiteral("USB Camera"));
    ASSERT_EQ(page.ListBox2->count(), 1);
    EXPECT_EQ(page.ListBox2->item(0)->text(), QStringLiteral("YUY2 160x120 to 640x480"));

    // Unchecking CheckBox4 turns the controller's defaultSize off. Choosing a format row then
    // writes that format's largest size into the two edits.
    page.CheckBox4->setChecked(false);
    EXPECT_FALSE(rc.defaultSize());
    page.ListBox2->setCurrentRow(0);
    EXPECT_EQ(page.Edit1->text(), QStringLiteral("640"));
    EXPECT_EQ(page.Edit2->text(), QStringLiteral("480"));

    // SpeedButton3 toggles monitoring; its checked state and caption follow the controller.
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    EXPECT_TRUE(rc.monitoring());
    EXPECT_TRUE(page.SpeedButton3->isChecked());
    EXPECT_EQ(page.SpeedButton3->text(), QStringLiteral("停止监控"));
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    EXPECT_FALSE(page.SpeedButton3->isChecked());
    EXPECT_EQ(page.SpeedButton3->text(), QStringLiteral("开始监控"));
}

// Three cameras: the grid appears with the second one monitored, shows every
// monitored camera with its name and marks, and a double click on a tile
// shows that camera alone.
TEST(PageGrid, SeveralMonitoredCamerasShareTheGridAndATileLeadsToItsCamera) {
    TempDir dir;
    TGlobal global(dir.file(QStringLiteral("kelvor")));
    Tdbhouse db;
    FakeClock clock;
    FakeMessageService messages;
    ErrorReport errors(clock);
    RowWriter rowWriter(db, errors);
    errors.setEchoToStderr(false);
    const QStringList names{QStringLiteral("大门"), QStringLiteral("院子"), QStringLiteral("店铺")};
    std::vector<FakeCaptureDevice*> devices;
    // The factory keeps raw pointers to the devices it creates so the test can push frames later,
    // while the returned list owns them. The pointers are cleared on every call, so none from an
    // earlier refill remain.
    CaptureSystem capture([&] {
        devices.clear();
        CaptureSystem::DeviceList list;
        for (const QString& name : names) {
            list.push_back(std::make_unique<FakeCaptureDevice>(name));
            devices.push_back(static_cast<FakeCaptureDevice*>(list.back().get()));
        }
        return list;
    });
    // Here the writer comes from a factory returning a new FakeAviWriter on each call, instead of
    // the single shared writer of the test above.
    RecordingController rc(
        global, rowWriter, capture, [] { return std::make_unique<FakeAviWriter>(); }, clock,
        messages, errors);
    global.strzxylj = dir.path();
    MonitorPage page;
    page.bind(rc);
    page.resize(1000, 700);
    page.show();
    rc.refillDevices();
    // The user picks a camera in the list.
    const auto choose = [&](int index) {
        page.ComboBox1->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, so the signal is sent by hand to imitate
        // a user's choice.
        Q_EMIT page.ComboBox1->activated(index);
    };

    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    EXPECT_FALSE(page.gridButton->isVisible()) << "one camera: the page as it always was";
    choose(1);
    // The button reads start again after another camera is chosen, because that camera is not yet
    // monitored. Each start adds one camera, giving three in all.
    EXPECT_EQ(page.SpeedButton3->text(), QStringLiteral("开始监控"));
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    choose(2);
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(rc.monitoredCameras().size(), 3u);
    ASSERT_TRUE(page.gridButton->isVisible());

    QTest::mouseClick(page.gridButton, Qt::LeftButton);
    EXPECT_EQ(page.viewStack->currentWidget(), page.cameraGrid);
    // Three cameras take a grid of four tiles; the fourth stays empty.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(page.cameraGrid->findChild<QWidget*>(QStringLiteral("cameraTile%1").arg(i)),
                  nullptr)
            << i;
    for (int i = 0; i < 3; ++i) {
        const auto* label =
            page.cameraGrid->findChild<QLabel*>(QStringLiteral("cameraTileName%1").arg(i));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), names[i]);
    }
    // An alarm of the second camera marks its tile only.
    rc.camera(names[1])->noteAlarm();
    EXPECT_TRUE(
        page.cameraGrid->findChild<QLabel*>(QStringLiteral("cameraTileAlarm1"))->isVisible());
    EXPECT_FALSE(
        page.cameraGrid->findChild<QLabel*>(QStringLiteral("cameraTileAlarm0"))->isVisible());

    // A frame of the second camera reaches its tile.
    devices[1]->push(QColor(200, 30, 30));
    auto* view = page.cameraGrid->findChild<PictureView*>(QStringLiteral("cameraTileView1"));
    ASSERT_NE(view, nullptr);
    // The frame reaches the tile asynchronously, so the test waits up to 5 seconds for the tile's
    // view to hold a picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->picture().isNull(); }, 5000));

    // Double click: that camera alone, chosen in the list.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    // The double click switches the stack back to the single view and selects that camera in both
    // the combo and the controller. Since that camera is monitored, the button reads stop.
    EXPECT_EQ(page.viewStack->currentWidget(), page.ImageEnView1);
    EXPECT_EQ(page.ComboBox1->currentText(), names[1]);
    EXPECT_EQ(rc.deviceName(), names[1]);
    EXPECT_EQ(page.SpeedButton3->text(), QStringLiteral("停止监控"));

    // Back to one camera monitored: no grid button.
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    // The first click stops the second camera; choosing the third and clicking stops it too. Only
    // the first camera stays monitored, which hides the grid button.
    choose(2);
    QTest::mouseClick(page.SpeedButton3, Qt::LeftButton);
    EXPECT_FALSE(page.gridButton->isVisible());
}

} // namespace
