// The dialog "网络摄像机": cameras added, changed and deleted through it land
// in the settings file at once; what cannot work is refused with its reason
// before anything is saved; "测试连接" against real servers on 127.0.0.1
// reports the stream or the cause of the failure while the window answers.
#include "monitor/NetworkCameraDialog.h"
#include "monitor/NetworkCameraList.h"
#include "platform/capture/NetworkDevice.h"
#include "settings/CameraSettings.h"
#include "support/CameraServers.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese names and the addresses written in this
// source compare equal to what the widgets and the settings file hold.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Sets only the name, address and credentials; the transport, the recording mode and the second
// stream keep the struct's defaults, which the saved camera is later compared against.
NetworkCamera login(const QString& name, const QString& address, const QString& user = {},
                    const QString& password = {}) {
    NetworkCamera c;
    c.name = name;
    c.address = address;
    c.user = user;
    c.password = password;
    return c;
}

NetworkCamera camera(const char* name, const char* address) {
    return login(u8(name), u8(address));
}

// An unreadable or missing file reads as empty bytes. A refused add is proved harmless by
// comparing these bytes before and after.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own temporary folder holding the settings path. The fake message service
// records every message shown and answers questions from a list the test prepares.
struct CameraFolder : ::testing::Test {
    TempDir dir;
    QString settings = dir.file(QStringLiteral("kelvor.ini"));
    FakeMessageService messages;
};

TEST_F(CameraFolder, RefusesWhatCannotWorkBeforeAnythingIsSaved) {
    // The second argument lists the PC's own camera names. A network camera may not take one of
    // them, and the table below shows the check ignores case.
    NetworkCameraList list(settings, {u8("Integrated Webcam")});
    // add returns no value when the camera is accepted and saved, and otherwise the reason as
    // text.
    ASSERT_EQ(list.add(camera("大门", "rtsp://192.168.1.64/live")), std::nullopt);
    // The file as it stands with the one accepted camera is the reference that every refused add
    // must leave unchanged.
    const QByteArray saved = fileText(settings);
    const struct {
        const char* what;
        NetworkCamera camera;
    } refused[] = {
        {"an empty name", camera("  ", "rtsp://h/x")},
        {"a name already used", camera("大门", "rtsp://h/x")},
        {"the name of a camera of the PC", camera("integrated webcam", "rtsp://h/x")},
        {"a line break in the name", camera("a\nb", "rtsp://h/x")},
        {"no address", camera("yard", "")},
        {"another scheme", camera("yard", "rtmp://h/x")},
        {"no host", camera("yard", "rtsp:///x")},
        {"a blank", camera("yard", "rtsp://h/x y")},
        {"a port out of range", camera("yard", "rtsp://h:70000/x")},
        {"a second stream that is no address",
         [] {
             // The main address is valid here, so the second stream, which has no scheme, is the
             // only possible cause of the refusal.
             NetworkCamera c = camera("yard", "rtsp://h/main");
             c.subAddress = QStringLiteral("h/sub");
             return c;
         }()},
    };
    // SCOPED_TRACE names the failing case in the output. Each refusal must give a non-empty
    // reason, keep one camera in the list and leave the file byte for byte as it was.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> why = list.add(c.camera);
        ASSERT_TRUE(why.has_value());
        EXPECT_FALSE(why->isEmpty());
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(fileText(settings), saved);
    }
    // Its own name is no conflict when a camera is changed.
    EXPECT_EQ(list.replace(0, camera("大门", "rtsp://192.168.1.65/live")), std::nullopt);
}

TEST_F(CameraFolder, AddChangeAndDeleteThroughTheDialogReachTheFile) {
    // The cache is empty because nothing in this test tries a connection.
    NetworkCameraDialog dialog(settings, {}, messages, {});
    dialog.show();

    // "添加": the editor takes the fields; a refused one shows why and stays.
    bool sawRefusal = false;
    // mouseClick on the add button does not return until the modal editor closes, so the editor is
    // driven from a zero-delay timer that runs inside the editor's own event loop and finds it as
    // the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<NetworkCameraEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->passwordEdit->echoMode(), QLineEdit::Password);
        editor->nameEdit->setText(u8("大门"));
        // An ftp scheme is refused: after OK the editor must still be visible, with exactly one
        // message shown.
        editor->addressEdit->setText(u8("ftp://192.168.1.64/live"));
        editor->okButton->click();
        sawRefusal = editor->isVisible() && messages.shown.size() == 1;
        editor->addressEdit->setText(u8("rtsp://192.168.1.64:554/live"));
        editor->userEdit->setText(u8("admin"));
        editor->passwordEdit->setText(u8("geheim"));
        // Index 2 of the transport box is the entry that is saved as Udp, as the expected record
        // below shows.
        editor->transportBox->setCurrentIndex(2);
        editor->okButton->click();
    });
    QTest::mouseClick(dialog.addButton, Qt::LeftButton);
    EXPECT_TRUE(sawRefusal);
    ASSERT_EQ(dialog.cameraList->count(), 1);
    // The list row joins the name and the address with four blanks.
    EXPECT_EQ(dialog.cameraList->item(0)->text(), u8("大门    rtsp://192.168.1.64:554/live"));
    EXPECT_TRUE(dialog.changed());
    const std::vector<NetworkCamera> saved = CameraSettings::load(settings);
    ASSERT_EQ(saved.size(), 1u);
    // Fields the editor was never given keep their defaults: Recompress for recording and an empty
    // second stream.
    EXPECT_EQ(saved[0], (NetworkCamera{u8("大门"),
                                       u8("rtsp://192.168.1.64:554/live"),
                                       u8("admin"),
                                       u8("geheim"),
                                       NetworkCamera::Transport::Udp,
                                       NetworkCamera::Recording::Recompress,
                                       {}}));

    // "修改": the fields come filled in; "取消" changes nothing.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<NetworkCameraEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        // The stored password is loaded back into the editor, not left blank.
        EXPECT_EQ(editor->passwordEdit->text(), u8("geheim"));
        editor->nameEdit->setText(u8("后门"));
        editor->cancelButton->click();
    });
    QTest::mouseClick(dialog.editButton, Qt::LeftButton);
    EXPECT_EQ(CameraSettings::load(settings), saved);

    // "录像方式" and "辅码流地址": the line under them says what the choice
    // means; they reach the file.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<NetworkCameraEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        // The saved Recompress mode is shown as the box's first entry. Index 1 is the passthrough
        // mode checked after saving.
        EXPECT_EQ(editor->recordingBox->currentText(), u8("重新压缩（加时间水印）"));
        editor->recordingBox->setCurrentIndex(1);
        EXPECT_EQ(editor->recordingBox->currentText(),
                  u8("保存原始视频流（不重新压缩，CPU占用最低）"));
        EXPECT_TRUE(editor->recordingHint->text().contains(u8("时间显示")));
        // The blanks around the second stream are trimmed before saving, as the kept value shows.
        editor->subAddressEdit->setText(u8(" rtsp://192.168.1.64:554/sub "));
        editor->okButton->click();
    });
    QTest::mouseClick(dialog.editButton, Qt::LeftButton);
    ASSERT_EQ(CameraSettings::load(settings).size(), 1u);
    const NetworkCamera kept = CameraSettings::load(settings)[0];
    EXPECT_EQ(kept.recording, NetworkCamera::Recording::Passthrough);
    EXPECT_EQ(kept.subAddress, u8("rtsp://192.168.1.64:554/sub"));
    EXPECT_EQ(kept.password, u8("geheim"));

    // "删除" asks first.
    messages.answers = {false, true};
    QTest::mouseClick(dialog.deleteButton, Qt::LeftButton);
    EXPECT_EQ(CameraSettings::load(settings).size(), 1u);
    QTest::mouseClick(dialog.deleteButton, Qt::LeftButton);
    EXPECT_TRUE(CameraSettings::load(settings).empty());
    EXPECT_EQ(dialog.cameraList->count(), 0);
    // With no camera left, the delete button is disabled.
    EXPECT_FALSE(dialog.deleteButton->isEnabled());
    ASSERT_EQ(messages.asked.size(), 2);
    EXPECT_TRUE(messages.asked[0].contains(u8("大门")));
}

TEST_F(CameraFolder, TestConnectionShowsTheStreamOrTheCauseWhileTheWindowAnswers) {
    // A local RTSP server that takes these credentials and serves one H264 path at 320x240 and 25
    // frames per second.
    RtspCamera rtsp(
        RtspCamera::Options{u8("admin"), u8("geheim"), {QStringLiteral("/h264=h264:320x240@25")}});
    ASSERT_TRUE(rtsp.ok());
    SilentServer silent;
    WebPage page;
    // One camera per row, each with its own cause: a valid login, a wrong password, a port nobody
    // listens on, a server that accepts but never answers, and a web page that is no video stream.
    CameraSettings::save(
        settings,
        {login(u8("good"), rtsp.address(), u8("admin"), u8("geheim")),
         login(u8("wrong password"), rtsp.address(), u8("admin"), u8("nope")),
         login(u8("closed port"), QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(freePort())),
         login(u8("silent"), QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(silent.port())),
         login(u8("web page"), page.address())});
    // Shared with the dialog. A successful trial leaves the stream details under the camera's
    // address, which the last check looks up.
    auto cache = std::make_shared<StreamInfoCache>();
    NetworkCameraDialog dialog(settings, {}, messages, cache);
    dialog.show();
    const struct {
        int row;
        const char* shows;
        bool picture;
    } cases[] = {
        {0, "连接成功：H264 320x240，25 帧/秒", true},
        {1, "登录被拒绝", false},
        {2, "拒绝连接", false},
        {3, "连接超时", false},
        {4, "不是视频流", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        dialog.cameraList->setCurrentRow(c.row);
        int ticks = 0;
        // Timer events fire only while the event loop runs, so the number of ticks during a trial
        // shows whether the window kept answering.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QTest::mouseClick(dialog.testButton, Qt::LeftButton);
        // The button is disabled as soon as the trial starts, so a second trial cannot begin while
        // one is running.
        EXPECT_FALSE(dialog.testButton->isEnabled()) << "one trial at a time";
        // Up to 20 s, enough for the 10 s a silent camera is given.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.probe->busy(); }, 20000));
        if (c.row == 3) { // the 10 s of a camera that never answers
            // At one tick per 20 ms, more than 100 ticks means the event loop ran for over 2 s of
            // the wait.
            EXPECT_GT(ticks, 100) << "the window stood still";
        }
        EXPECT_TRUE(dialog.testResult->text().contains(u8(c.shows)))
            << dialog.testResult->text().toStdString();
        // Only a successful trial leaves a picture; every failure must leave it empty.
        EXPECT_EQ(!dialog.testPicture->pixmap().isNull(), c.picture);
        // The password must not appear in any result, including the wrong-password case.
        EXPECT_FALSE(dialog.testResult->text().contains(u8("geheim")));
    }
    EXPECT_TRUE(cache->find(rtsp.address()).has_value());
}

} // namespace
