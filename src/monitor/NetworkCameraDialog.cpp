/*
 * Implements the two network-camera dialogs. NetworkCameraEditor edits one camera's fields and
 * keeps "确定" from closing while NetworkCameraList::problem finds a fault. NetworkCameraDialog
 * lists the cameras, opens the editor to add or change one, deletes after a yes/no question and
 * tests a connection through NetworkProbe. Every change goes through the dialog's
 * NetworkCameraList, which writes the settings file before the list adopts it. Only after a
 * successful write does the dialog refill its list, set m_changed and emit camerasChanged. The
 * test runs without blocking: testConnection starts the probe, and showProbeResult handles its
 * finished signal, re-enables the buttons and shows the stream details or the failure.
 */
#include "monitor/NetworkCameraDialog.h"

#include "platform/core/MessageService.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Upper limit for one connection test, in milliseconds (10 s), handed to NetworkProbe::start.
constexpr int kTestTimeoutMs = 10000;

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default unless this is turned off, so Enter could
    // otherwise become a click on one of these buttons.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ------------------------------------------------------------ the editor

NetworkCameraEditor::NetworkCameraEditor(const NetworkCameraList& list, int index,
                                         MessageService& messages, QWidget* parent)
    : QDialog(parent), m_list(list), m_index(index), m_messages(messages) {
    setObjectName(QStringLiteral("NetworkCameraEditor"));
    // A negative index means a new camera, so the title says "add" rather than "change".
    setWindowTitle(index < 0 ? QStringLiteral("添加网络摄像机") : QStringLiteral("修改网络摄像机"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    addressEdit = new QLineEdit(this);
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setPlaceholderText(QStringLiteral("rtsp://192.168.1.64:554/stream1"));
    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    transportBox = new QComboBox(this);
    transportBox->setObjectName(QStringLiteral("transportBox"));
    // The item order must match the numeric values of NetworkCamera::Transport, because camera()
    // and setCamera() convert between the row and the enum with a plain cast.
    transportBox->addItems({QStringLiteral("自动"), QStringLiteral("TCP"), QStringLiteral("UDP")});
    recordingBox = new QComboBox(this);
    recordingBox->setObjectName(QStringLiteral("recordingBox"));
    // Row 1 stands for Recording::Passthrough and every other row for Recompress, in both camera()
    // and setCamera().
    recordingBox->addItems({QStringLiteral("重新压缩（加时间水印）"),
                            QStringLiteral("保存原始视频流（不重新压缩，CPU占用最低）")});
    subAddressEdit = new QLineEdit(this);
    subAddressEdit->setObjectName(QStringLiteral("subAddressEdit"));
    subAddressEdit->setPlaceholderText(QStringLiteral("rtsp://192.168.1.64:554/stream2（可不填）"));
    recordingHint = new QLabel(this);
    recordingHint->setObjectName(QStringLiteral("recordingHint"));
    recordingHint->setWordWrap(true);
    // The hint follows every change of the box, including the one setCamera makes when it loads a
    // passthrough camera.
    connect(recordingBox, &QComboBox::currentIndexChanged, this,
            &NetworkCameraEditor::updateRecordingHint);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("名称："), nameEdit);
    form->addRow(QStringLiteral("地址："), addressEdit);
    form->addRow(QStringLiteral("用户名："), userEdit);
    form->addRow(QStringLiteral("密码："), passwordEdit);
    form->addRow(QStringLiteral("传输方式 (RTSP)："), transportBox);
    form->addRow(QStringLiteral("录像方式："), recordingBox);
    form->addRow(QStringLiteral("辅码流地址："), subAddressEdit);
    form->addRow(recordingHint);
    auto* hint = new QLabel(QStringLiteral("地址形如 rtsp://主机[:端口]/路径 或 "
                                           "http://主机[:端口]/路径；“自动”即 TCP。"),
                            this);
    hint->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkCameraEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    // The box starts at row 0 and no change signal fires for that, so the hint text is set once
    // here.
    updateRecordingHint();
}

void NetworkCameraEditor::updateRecordingHint() {
    // Row 1 explains passthrough recording and the use of the second stream; any other row
    // explains recompression and that the second stream is then unused.
    recordingHint->setText(
        recordingBox->currentIndex() == 1
            ? QStringLiteral("录像保存摄像机自己的视频流，不加本软件的时间水印，请在摄像机上打开"
                             "它自己的时间显示（OSD）。填写辅码流地址时，画面和报警检测使用辅码流，"
                             "主码流只保存不解码。")
            : QStringLiteral("录像为解码后加时间水印重新压缩的画面（编码方式见设置页）。辅码流地址"
                             "只在保存原始视频流时使用。"));
}

// Name, address and second address are trimmed, while user name and password are kept exactly as
// typed. Nothing is validated here.
NetworkCamera NetworkCameraEditor::camera() const {
    NetworkCamera c;
    c.name = nameEdit->text().trimmed();
    c.address = addressEdit->text().trimmed();
    c.user = userEdit->text();
    c.password = passwordEdit->text();
    c.transport = static_cast<NetworkCamera::Transport>(transportBox->currentIndex());
    c.recording = recordingBox->currentIndex() == 1 ? NetworkCamera::Recording::Passthrough
                                                    : NetworkCamera::Recording::Recompress;
    c.subAddress = subAddressEdit->text().trimmed();
    return c;
}

void NetworkCameraEditor::setCamera(const NetworkCamera& camera) {
    nameEdit->setText(camera.name);
    addressEdit->setText(camera.address);
    userEdit->setText(camera.user);
    passwordEdit->setText(camera.password);
    transportBox->setCurrentIndex(static_cast<int>(camera.transport));
    recordingBox->setCurrentIndex(camera.recording == NetworkCamera::Recording::Passthrough ? 1
                                                                                            : 0);
    subAddressEdit->setText(camera.subAddress);
}

void NetworkCameraEditor::accept() {
    // m_index is -1 for a new camera, so the duplicate-name check compares against every camera.
    // For an existing one it skips that camera's own row, so keeping its name is allowed. This
    // only checks the camera; NetworkCameraDialog::edit does the saving.
    if (const auto why = m_list.problem(camera(), m_index)) {
        m_messages.show(*why, MessageService::Icon::Warning);
        return;
    }
    QDialog::accept();
}

// ------------------------------------------------------------ the list

NetworkCameraDialog::NetworkCameraDialog(QString settingsPath, QStringList pcCameras,
                                         MessageService& messages,
                                         std::shared_ptr<StreamInfoCache> cache, QWidget* parent)
    : QDialog(parent), m_list(std::move(settingsPath), std::move(pcCameras)), m_messages(messages) {
    setObjectName(QStringLiteral("NetworkCameraDialog"));
    setWindowTitle(QStringLiteral("网络摄像机"));
    // The probe is a child of the dialog and shares the stream-info cache passed in.
    probe = new NetworkProbe(std::move(cache), this);

    cameraList = new QListWidget(this);
    cameraList->setObjectName(QStringLiteral("cameraList"));
    addButton = makeButton(QStringLiteral("添加"), "addButton", this);
    editButton = makeButton(QStringLiteral("修改"), "editButton", this);
    deleteButton = makeButton(QStringLiteral("删除"), "deleteButton", this);
    testButton = makeButton(QStringLiteral("测试连接"), "testButton", this);
    closeButton = makeButton(QStringLiteral("关闭"), "closeButton", this);
    testResult = new QLabel(this);
    testResult->setObjectName(QStringLiteral("testResult"));
    testResult->setWordWrap(true);
    testPicture = new QLabel(this);
    testPicture->setObjectName(QStringLiteral("testPicture"));
    testPicture->setFixedSize(320, 180);
    testPicture->setAlignment(Qt::AlignCenter);
    testPicture->setStyleSheet(QStringLiteral("background: black;"));

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {addButton, editButton, deleteButton, testButton})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* top = new QHBoxLayout;
    top->addWidget(cameraList, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(testResult);
    layout->addWidget(testPicture, 0, Qt::AlignHCenter);
    resize(560, 520);

    connect(addButton, &QPushButton::clicked, this, &NetworkCameraDialog::addCamera);
    connect(editButton, &QPushButton::clicked, this, &NetworkCameraDialog::editCamera);
    connect(deleteButton, &QPushButton::clicked, this, &NetworkCameraDialog::deleteCamera);
    connect(testButton, &QPushButton::clicked, this, &NetworkCameraDialog::testConnection);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Keeps "修改", "删除" and "测试连接" in step with whether a row is chosen.
    connect(cameraList, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(cameraList, &QListWidget::itemDoubleClicked, this, &NetworkCameraDialog::editCamera);
    connect(probe, &NetworkProbe::finished, this, &NetworkCameraDialog::showProbeResult);
    // Selects the first camera when there is any.
    fill(0);
}

void NetworkCameraDialog::fill(int current) {
    cameraList->clear();
    for (int i = 0; i < m_list.count(); ++i)
        cameraList->addItem(m_list.line(i));
    // With an empty list no row is set, currentRow stays -1 and updateButtons disables everything
    // except "添加" and "关闭".
    if (m_list.count() > 0)
        cameraList->setCurrentRow(std::clamp(current, 0, m_list.count() - 1));
    updateButtons();
}

void NetworkCameraDialog::updateButtons() {
    const bool chosen = cameraList->currentRow() >= 0;
    editButton->setEnabled(chosen);
    deleteButton->setEnabled(chosen);
    // Testing is refused while a probe runs, so this window starts one test at a time.
    // showProbeResult calls this again to re-enable the button.
    testButton->setEnabled(chosen && !probe->busy());
}

bool NetworkCameraDialog::edit(int index) {
    NetworkCameraEditor editor(m_list, index, m_messages, this);
    // An existing camera's fields are loaded. A new one starts with empty fields, transport row 0
    // and recording row 0.
    if (index >= 0)
        editor.setCamera(m_list.cameras().at(size_t(index)));
    if (editor.exec() != QDialog::Accepted)
        return false;
    // The editor has already checked the camera, but add and replace check again and also write
    // the file. A failure here, such as a write error, is shown after the editor has closed,
    // returns false and leaves the list as it was.
    const auto why =
        index < 0 ? m_list.add(editor.camera()) : m_list.replace(index, editor.camera());
    if (why) {
        m_messages.show(*why, MessageService::Icon::Warning);
        return false;
    }
    m_changed = true;
    // A new camera is appended at the end, so count() - 1 selects it.
    fill(index < 0 ? m_list.count() - 1 : index);
    Q_EMIT camerasChanged();
    return true;
}

void NetworkCameraDialog::addCamera() {
    edit(-1);
}

void NetworkCameraDialog::editCamera() {
    if (cameraList->currentRow() >= 0)
        edit(cameraList->currentRow());
}

void NetworkCameraDialog::deleteCamera() {
    const int row = cameraList->currentRow();
    if (row < 0)
        return;
    // The name is read before removal so the question can show it.
    const QString name = m_list.cameras().at(size_t(row)).name;
    if (!m_messages.askYesNo(QStringLiteral("确定要删除网络摄像机“%1”吗？").arg(name)))
        return;
    if (const auto why = m_list.remove(row)) {
        m_messages.show(*why, MessageService::Icon::Warning);
        return;
    }
    m_changed = true;
    // Keeps the selection near the deleted row; fill clamps it when the last row was removed.
    fill(row);
    Q_EMIT camerasChanged();
}

void NetworkCameraDialog::testConnection() {
    const int row = cameraList->currentRow();
    if (row < 0)
        return;
    const NetworkCamera& camera = m_list.cameras().at(size_t(row));
    testResult->setText(QStringLiteral("正在连接 %1 …").arg(camera.name));
    testPicture->clear();
    // Returns at once; the result comes back through NetworkProbe::finished to showProbeResult.
    probe->start(camera, kTestTimeoutMs);
    // Called after start so the test button reflects the probe's busy state.
    updateButtons();
}

void NetworkCameraDialog::showProbeResult(const NetworkProbe::Result& result) {
    // Runs first so the buttons come back for both outcomes.
    updateButtons();
    if (!result.ok) {
        testResult->setText(networkFailureText(result.failure));
        // The short failure text is in the label and the technical detail in its tooltip.
        testResult->setToolTip(result.detail);
        return;
    }
    const StreamInfo& info = result.info;
    QString text =
        QStringLiteral("连接成功：%1 %2x%3").arg(info.codec).arg(info.width).arg(info.height);
    // A rate of zero or less is left out. Format 'g' with 3 significant digits shows 29.97 as 30
    // and 12.5 as 12.5.
    if (info.frameRate > 0)
        text += QStringLiteral("，%1 帧/秒").arg(info.frameRate, 0, 'g', 3);
    testResult->setText(text);
    // Clears the detail of an earlier failed test.
    testResult->setToolTip({});
    // A null picture leaves the label cleared by testConnection. Otherwise the picture is scaled
    // into 320x180 keeping its aspect ratio: 1920x1080 becomes 320x180 and 640x480 becomes
    // 240x180.
    if (!result.picture.isNull())
        testPicture->setPixmap(QPixmap::fromImage(result.picture.scaled(
            testPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
