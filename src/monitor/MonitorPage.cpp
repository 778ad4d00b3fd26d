/*
 * Builds the monitoring tab and keeps it in step with a RecordingController. The left side is a
 * live picture view with zoom controls, stacked with a grid of monitored cameras. The right side
 * is a group box with the device list, the formats, the size, the recording mode, the monitoring
 * button and its indicator. The constructor lays out the widgets and wires only the zoom and
 * brightness controls. bind() wires the rest, and the handlers other than BitBtn3Click use
 * m_controller unchecked, so bind() must come before those controls are used. After that,
 * showState() and showPicture() copy the controller's state and picture into the widgets whenever
 * it signals.
 */
#include "monitor/MonitorPage.h"

#include "monitor/CameraGrid.h"
#include "monitor/PictureControlsDialog.h"
#include "monitor/RecordingController.h"
#include "platform/ui/PictureView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// A hint label in red under `parent`; word wrap lets it fit the side column's fixed 300-pixel
// width.
QLabel* redHint(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: red;"));
    l->setWordWrap(true);
    return l;
}

// The rule is scoped to the object name "sp5", so it colours only the indicator frame named so
// below. Red gives red, Waiting gives orange, and Lime leaves the switch and takes the green after
// it.
QString indicatorStyle(RecordingController::Indicator indicator) {
    switch (indicator) {
    case RecordingController::Indicator::Red:
        return QStringLiteral("#sp5 { background: rgb(255, 0, 0); border-radius: 8px; }");
    case RecordingController::Indicator::Waiting:
        return QStringLiteral("#sp5 { background: rgb(255, 165, 0); border-radius: 8px; }");
    case RecordingController::Indicator::Lime:
        break;
    }
    return QStringLiteral("#sp5 { background: rgb(0, 255, 0); border-radius: 8px; }");
}
} // namespace

MonitorPage::MonitorPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet1"));

    ImageEnView1 = new PictureView(this);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    ImageEnView1->setMinimumSize(160, 120);
    ImageEnView1->setLive(true);

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // The slider's range 1 to 3000 is the zoom in percent, starting at 100. CheckBox3 starts
    // checked, but its toggled connection is made only at the end of the constructor, so that
    // first state does not pass through CheckBox3Click.
    TrackBar1->setRange(1, 3000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    Label27 = new QLabel(QStringLiteral("画面比例(100%)"), this);
    Label27->setObjectName(QStringLiteral("Label27"));
    BitBtn2 = new QPushButton(QStringLiteral("默认比例"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    CheckBox3 = new QCheckBox(QStringLiteral("适合比例"), this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setChecked(true);
    auto* brightness = new QGroupBox(QStringLiteral("调节亮度"), this);
    BitBtn3 = new QPushButton(QStringLiteral("调节亮度"), brightness);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    (new QHBoxLayout(brightness))->addWidget(BitBtn3);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(Label27);
    zoomRow->addWidget(TrackBar1, 1);
    zoomRow->addWidget(BitBtn2);
    zoomRow->addWidget(CheckBox3);
    zoomRow->addWidget(brightness);

    // Page 0 of the stack is the single view and page 1 the camera grid. The grid button stays
    // hidden until showCameras() finds at least two monitored cameras, and it goes to the front of
    // the zoom row.
    cameraGrid = new CameraGrid(this);
    viewStack = new QStackedWidget(this);
    viewStack->setObjectName(QStringLiteral("viewStack"));
    viewStack->addWidget(ImageEnView1);
    viewStack->addWidget(cameraGrid);
    gridButton = new QPushButton(QStringLiteral("多画面"), this);
    gridButton->setObjectName(QStringLiteral("gridButton"));
    gridButton->setCheckable(true);
    gridButton->hide();
    zoomRow->insertWidget(0, gridButton);

    auto* left = new QVBoxLayout;
    left->addWidget(viewStack, 1);
    left->addLayout(zoomRow);

    auto* group = new QGroupBox(QStringLiteral("选择监控设备"), this);
    ComboBox1 = new QComboBox(group);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    SpeedButton9 = new QPushButton(QStringLiteral("刷新设备"), group);
    SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
    networkCamerasButton = new QPushButton(QStringLiteral("网络摄像机…"), group);
    networkCamerasButton->setObjectName(QStringLiteral("networkCamerasButton"));
    ListBox2 = new QListWidget(group);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    // Both boxes are read-only: showState() overwrites them with the controller's width and height
    // text, so 640 and 480 only show until bind().
    Edit1 = new QLineEdit(QStringLiteral("640"), group);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit2 = new QLineEdit(QStringLiteral("480"), group);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    CheckBox4 = new QCheckBox(QStringLiteral("软件默认分辨率"), group);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    CheckBox4->setChecked(true);
    recordingModeLabel = new QLabel(QStringLiteral("录像方式"), group);
    recordingModeBox = new QComboBox(group);
    recordingModeBox->setObjectName(QStringLiteral("recordingModeBox"));
    // The item order matters: recordingModeChange() treats index 1 as "keep the camera's stream"
    // and any other index as re-encoding.
    recordingModeBox->addItems({QStringLiteral("重新压缩（加时间水印）"),
                                QStringLiteral("保存原始视频流（不重新压缩，CPU占用最低）")});
    recordingModeBox->setToolTip(
        QStringLiteral("摄像头送出 MJPG 画面时可以原样保存：录像不加本软件的时间水印，"
                       "CPU 占用最低。正在监控时更改，录像在新文件中按新方式继续。"));
    SpeedButton3 = new QPushButton(QStringLiteral("开始监控"), group);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    // The button is checkable only for its look: showState() sets its checked state and caption
    // from the controller, and a click just forwards to pressMonitoringButton().
    SpeedButton3->setCheckable(true);
    sp5 = new QFrame(group);
    sp5->setObjectName(QStringLiteral("sp5"));
    sp5->setFixedSize(16, 16);
    sp5->setStyleSheet(indicatorStyle(RecordingController::Indicator::Lime));
    BitBtn17 = new QPushButton(QStringLiteral("抓拍帧回放(F5)"), group);
    BitBtn17->setObjectName(QStringLiteral("BitBtn17"));

    // The grid has four columns (0 to 3); `row++` in the call that places a row's last widget
    // moves the next widgets to a new row.
    auto* grid = new QGridLayout(group);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("设备选择"), group), row, 0);
    grid->addWidget(ComboBox1, row++, 1, 1, 3);
    grid->addWidget(SpeedButton9, row, 1);
    grid->addWidget(networkCamerasButton, row++, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("画面分辨率选择："), group), row++, 0, 1, 4);
    grid->addWidget(ListBox2, row, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("（如果要手动\n选择分辨率请\n把下面软件默\n"
                                              "认分辨率钩去\n掉）"),
                               group),
                    row++, 3);
    grid->addWidget(new QLabel(QStringLiteral("长"), group), row, 0);
    grid->addWidget(Edit1, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("宽"), group), row, 2);
    grid->addWidget(Edit2, row++, 3);
    grid->addWidget(CheckBox4, row++, 0, 1, 4);
    grid->addWidget(recordingModeLabel, row, 0);
    grid->addWidget(recordingModeBox, row++, 1, 1, 3);
    grid->addWidget(SpeedButton3, row, 0, 1, 3);
    grid->addWidget(sp5, row++, 3);
    grid->addWidget(BitBtn17, row++, 0, 1, 4);

    auto* right = new QVBoxLayout;
    // Kept so addSidePanel() can insert panels between the hints and the closing stretch.
    m_side = right;
    right->addWidget(group);
    right->addWidget(
        redHint(QStringLiteral("提示：开启本软件之前，请确认您已经接好摄像头。"), this));
    right->addWidget(redHint(QStringLiteral("如果摄像头没有图像请钩选“软件默认分辨率”"), this));
    right->addWidget(redHint(QStringLiteral("如果视频不流畅请钩选“软件默认分辨率”"), this));
    right->addStretch();
    auto* side = new QWidget(this);
    side->setLayout(right);
    side->setFixedWidth(300);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(side);

    connect(TrackBar1, &QSlider::valueChanged, this, &MonitorPage::TrackBar1Change);
    connect(BitBtn2, &QPushButton::clicked, this, &MonitorPage::BitBtn2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &MonitorPage::CheckBox3Click);
    connect(BitBtn3, &QPushButton::clicked, this, &MonitorPage::BitBtn3Click);
}

void MonitorPage::bind(RecordingController& controller) {
    m_controller = &controller;
    connect(&controller, &RecordingController::stateChanged, this, &MonitorPage::showState);
    connect(&controller, &RecordingController::pictureChanged, this, &MonitorPage::showPicture);
    connect(ComboBox1, &QComboBox::activated, this, &MonitorPage::ComboBox1Change);
    connect(SpeedButton9, &QPushButton::clicked, this, &MonitorPage::SpeedButton9Click);
    // The network-camera dialog is reached through an optional callback; with none set, the button
    // does nothing.
    connect(networkCamerasButton, &QPushButton::clicked, this, [this] {
        if (m_openNetworkCameras)
            m_openNetworkCameras();
    });
    // Both signals lead to pickFormat(): itemClicked also covers a click on the row that is
    // already current, which emits no currentRowChanged. A click that changes the row reaches it
    // twice.
    connect(ListBox2, &QListWidget::currentRowChanged, this, &MonitorPage::ListBox2Click);
    connect(ListBox2, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBox2Click(ListBox2->row(item)); });
    connect(CheckBox4, &QCheckBox::toggled, this, &MonitorPage::CheckBox4Click);
    connect(recordingModeBox, &QComboBox::currentIndexChanged, this,
            &MonitorPage::recordingModeChange);
    connect(SpeedButton3, &QPushButton::clicked, this, &MonitorPage::SpeedButton3Click);
    connect(&controller, &RecordingController::camerasChanged, this, &MonitorPage::showCameras);
    connect(gridButton, &QPushButton::toggled, this, &MonitorPage::showGrid);
    // The grid names a camera; its position in deviceNames() selects it. An unknown name selects
    // nothing. Either way the grid button is unchecked, which through showGrid(false) returns to
    // the single view.
    connect(cameraGrid, &CameraGrid::cameraChosen, this, [this](const QString& name) {
        const int index = static_cast<int>(m_controller->deviceNames().indexOf(name));
        if (index >= 0)
            m_controller->selectDevice(index);
        gridButton->setChecked(false);
    });
    // Fills the widgets from the controller once, before any of its signals arrive.
    showState();
    showCameras();
}

// For example, with two monitored cameras the button shows. When one stops, the button hides, and
// if it was checked, unchecking it fires showGrid(false). With the grid open, it is refilled with
// the current list.
void MonitorPage::showCameras() {
    const auto monitored = m_controller->monitoredCameras();
    // A user with one camera sees the page as it always was.
    const bool several = monitored.size() >= 2;
    gridButton->setVisible(several);
    if (!several && gridButton->isChecked())
        gridButton->setChecked(false);
    if (gridButton->isChecked())
        cameraGrid->setCameras(monitored);
}

void MonitorPage::showGrid(bool on) {
    if (on)
        cameraGrid->setCameras(m_controller->monitoredCameras());
    else
        cameraGrid->setCameras({});
    // The grid is emptied when hidden, so it holds cameras only while on show.
    viewStack->setCurrentWidget(on ? static_cast<QWidget*>(cameraGrid) : ImageEnView1);
}

void MonitorPage::ComboBox1Change(int index) {
    m_controller->selectDevice(index);
}

void MonitorPage::SpeedButton9Click() {
    m_controller->refreshDevices();
}

void MonitorPage::ListBox2Click(int row) {
    m_controller->pickFormat(row);
}

void MonitorPage::CheckBox4Click(bool checked) {
    m_controller->setDefaultSize(checked);
}

void MonitorPage::recordingModeChange(int index) {
    m_controller->setKeepStream(index == 1);
}

void MonitorPage::SpeedButton3Click() {
    m_controller->pressMonitoringButton();
}

void MonitorPage::addSidePanel(QWidget* panel) {
    // Above the stretch at the end of the column.
    m_side->insertWidget(m_side->count() - 1, panel);
}

// Each refill runs under a QSignalBlocker, so clearing and refilling the lists, or checking the
// box, does not call back into the controller as if the user had chosen. The device list is
// rebuilt only when its count or any text differs, then the current index is set anyway.
void MonitorPage::showState() {
    const RecordingController& c = *m_controller;
    {
        const QSignalBlocker b(ComboBox1);
        if (ComboBox1->count() != c.deviceNames().size() || [&] {
                for (int i = 0; i < ComboBox1->count(); ++i)
                    if (ComboBox1->itemText(i) != c.deviceNames()[i])
                        return true;
                return false;
            }()) {
            ComboBox1->clear();
            ComboBox1->addItems(c.deviceNames());
        }
        ComboBox1->setCurrentIndex(c.deviceIndex());
    }
    {
        const QSignalBlocker b(ListBox2);
        QStringList shown;
        for (int i = 0; i < ListBox2->count(); ++i)
            shown << ListBox2->item(i)->text();
        // The formats are compared as whole lists; an unchanged list keeps its selection and
        // scroll position.
        if (shown != c.formatLines()) {
            ListBox2->clear();
            ListBox2->addItems(c.formatLines());
        }
    }
    Edit1->setText(c.widthText());
    Edit2->setText(c.heightText());
    {
        const QSignalBlocker b(CheckBox4);
        CheckBox4->setChecked(c.defaultSize());
    }
    {
        // Only for a camera of the PC that delivers Motion-JPEG; a network
        // camera's way is set in its own dialog.
        const QSignalBlocker b(recordingModeBox);
        const bool offered = c.keepStreamOffered();
        recordingModeLabel->setVisible(offered);
        recordingModeBox->setVisible(offered);
        // Index 1 shows only when the mode is both offered and on; a hidden box rests on index 0.
        recordingModeBox->setCurrentIndex(offered && c.keepStream() ? 1 : 0);
    }
    SpeedButton3->setChecked(c.monitoring());
    SpeedButton3->setText(c.caption());
    sp5->setStyleSheet(indicatorStyle(c.indicator()));
    // The tooltip explains the orange mark only while the camera is being reconnected and is
    // cleared otherwise.
    sp5->setToolTip(c.waitingForCamera() ? QStringLiteral("摄像头没有画面，正在重新连接")
                                         : QString());
}

void MonitorPage::showPicture() {
    ImageEnView1->setPicture(m_controller->picture());
}

// The label shows the zoom the view reports after setZoom(), not the slider position itself,
// printed with up to 15 significant digits.
void MonitorPage::TrackBar1Change(int position) {
    ImageEnView1->setZoom(position);
    Label27->setText(QStringLiteral("比例 (") + QString::number(ImageEnView1->zoom(), 'g', 15) +
                     QStringLiteral("%)"));
}

// Resets the view to 100% without moving the slider or its label.
void MonitorPage::BitBtn2Click() {
    ImageEnView1->setZoom(100);
}

// Auto-fit on disables the slider; off enables it and applies its current value, so the view jumps
// back to the slider's zoom.
void MonitorPage::CheckBox3Click(bool checked) {
    if (checked) {
        ImageEnView1->setAutoFit(true);
        ImageEnView1->fit();
        TrackBar1->setEnabled(false);
    } else {
        ImageEnView1->setAutoFit(false);
        TrackBar1->setEnabled(true);
        ImageEnView1->setZoom(TrackBar1->value());
    }
}

// Acts only after bind() and while monitoring; the modal dialog adjusts the chosen camera's
// capture channel, parented to the picture view.
void MonitorPage::BitBtn3Click() {
    if (!m_controller || !m_controller->monitoring())
        return;
    PictureControlsDialog dialog(m_controller->chosenCamera()->channel(), ImageEnView1);
    dialog.exec();
}
