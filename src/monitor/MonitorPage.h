#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QFrame;
class QVBoxLayout;
class CameraGrid;
class PictureView;
class QStackedWidget;
class RecordingController;

// The page "视频监控": the live view with its zoom controls on the left, the
// group "选择监控设备" with the device and format lists ("网络摄像机…" beside
// "刷新设备" edits the user's network cameras), the capture size, the
// default-size box and the monitoring button on the right. From two cameras
// monitored on, "多画面" shows them all at once (CameraGrid); a double click
// on a tile shows that camera alone.
//
// Monitoring state lives in the RecordingController; once bound, the page
// mirrors it and forwards the user's actions. The zoom controls act on the
// view directly.
class MonitorPage final : public QWidget {
    Q_OBJECT
public:
    explicit MonitorPage(QWidget* parent = nullptr);

    void bind(RecordingController& controller);
    // What "网络摄像机…" opens (the dialog of the user's network cameras).
    void setNetworkCamerasHook(std::function<void()> open) {
        m_openNetworkCameras = std::move(open);
    }
    // Places a panel of another subsystem (the replay panel) in the right
    // column under the device group.
    void addSidePanel(QWidget* panel);

    // Handlers of the device group; each forwards to the controller.
    void ComboBox1Change(int index);
    void SpeedButton9Click();
    void ListBox2Click(int row);
    void CheckBox4Click(bool checked);
    void recordingModeChange(int index);
    void SpeedButton3Click(); // the monitoring button was pressed

    // Zoom handlers of the live view.
    void TrackBar1Change(int position);
    void BitBtn2Click();
    void CheckBox3Click(bool checked);
    void BitBtn3Click();

    PictureView* ImageEnView1 = nullptr;
    CameraGrid* cameraGrid = nullptr;    // "多画面": every monitored camera
    QPushButton* gridButton = nullptr;   // "多画面", shown from two cameras on
    QStackedWidget* viewStack = nullptr; // the chosen camera alone, or the grid
    QSlider* TrackBar1 = nullptr;
    QLabel* Label27 = nullptr;
    QPushButton* BitBtn2 = nullptr; // "默认比例"
    QCheckBox* CheckBox3 = nullptr; // "适合比例"
    QPushButton* BitBtn3 = nullptr; // "调节亮度"

    QComboBox* ComboBox1 = nullptr;
    QPushButton* SpeedButton9 = nullptr;
    QPushButton* networkCamerasButton = nullptr; // "网络摄像机…"
    QListWidget* ListBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    // "录像方式" of a camera of the PC that delivers Motion-JPEG.
    QLabel* recordingModeLabel = nullptr;
    QComboBox* recordingModeBox = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QFrame* sp5 = nullptr;
    QPushButton* BitBtn17 = nullptr; // "抓拍帧回放(F5)"

private:
    void showState();
    void showPicture();
    void showCameras();
    void showGrid(bool on);

    RecordingController* m_controller = nullptr;
    std::function<void()> m_openNetworkCameras;
    QVBoxLayout* m_side = nullptr;
};
