#pragma once

#include "monitor/NetworkCameraList.h"
#include "platform/capture/NetworkProbe.h"

#include <QDialog>
#include <memory>

class MessageService;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class StreamInfoCache;

// One network camera's fields: "名称", "地址", "用户名", "密码" (masked) and
// for RTSP "传输方式" ("自动", "TCP", "UDP"); "录像方式" (re-compressed with our
// stamp, or the camera's own stream as it comes) and "辅码流地址" (the
// optional second stream), with a line that says what the choice means.
// "确定" accepts only a camera the
// list can take; otherwise the reason is shown and the dialog stays open.
class NetworkCameraEditor final : public QDialog {
    Q_OBJECT
public:
    NetworkCameraEditor(const NetworkCameraList& list, int index, MessageService& messages,
                        QWidget* parent = nullptr);

    NetworkCamera camera() const;
    void setCamera(const NetworkCamera& camera);
    void accept() override;

    QLineEdit* nameEdit = nullptr;
    QLineEdit* addressEdit = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QComboBox* transportBox = nullptr;
    QComboBox* recordingBox = nullptr;
    QLineEdit* subAddressEdit = nullptr;
    QLabel* recordingHint = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    void updateRecordingHint();

    const NetworkCameraList& m_list;
    const int m_index;
    MessageService& m_messages;
};

// "网络摄像机": the user's network cameras with "添加", "修改", "删除" and
// "测试连接". Every change is saved to the settings file at once; a camera
// that cannot work is refused with the reason before anything is saved.
// "测试连接" tries the chosen camera (10 s at most) without holding the
// window and shows what it found (codec, size, frame rate and a picture) or
// why it failed. Passwords never show: the list shows each address with its
// password masked.
class NetworkCameraDialog final : public QDialog {
    Q_OBJECT
public:
    NetworkCameraDialog(QString settingsPath, QStringList pcCameras, MessageService& messages,
                        std::shared_ptr<StreamInfoCache> cache, QWidget* parent = nullptr);

    NetworkCameraList& list() { return m_list; }
    // The list was changed (the caller reads the device list again).
    bool changed() const { return m_changed; }

    void addCamera();
    void editCamera();
    void deleteCamera();
    void testConnection();
    // Edits the camera at `index` (-1: a new one) with the editor; true
    // when it was saved.
    bool edit(int index);

    QListWidget* cameraList = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* testButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* testResult = nullptr;
    QLabel* testPicture = nullptr;
    NetworkProbe* probe = nullptr;

Q_SIGNALS:
    void camerasChanged();

private:
    void fill(int current);
    void showProbeResult(const NetworkProbe::Result& result);
    void updateButtons();

    NetworkCameraList m_list;
    MessageService& m_messages;
    bool m_changed = false;
};
