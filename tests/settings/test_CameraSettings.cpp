// The network cameras in the settings file's [cameras] section: written and
// read back whatever their fields hold, [Judge] untouched, and a damaged
// section read as well as it can be.
#include "settings/CameraSettings.h"
#include "settings/TGlobal.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Decodes a literal as UTF-8, so the non-ASCII names, users and passwords below become the exact
// QStrings that load must give back.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// A file that cannot be opened reads as an empty array, so the prefix and count checks below fail
// instead of the helper stopping the test.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CameraSettings, EveryFieldRoundTripsAndJudgeStaysAsItWas) {
    TempDir dir;
    TGlobal global(dir.file(QStringLiteral("kelvor")));
    // A non-ASCII value in [Judge] means a rewrite of that section in another encoding would
    // change its bytes and fail the prefix check below.
    global.strdrive = u8("大门");
    global.WriteSettings();
    // Snapshot of the file holding only [Judge]; after the cameras are saved, the file must still
    // begin with exactly these bytes.
    const QByteArray judge = readBytes(global.settingsPath());

    // The cameras cover '=', '&', ';', '%', both quote kinds and non-ASCII in a password, a query
    // string in each address field, empty user, password and second address, and a colon in a user
    // name, under the Udp, Auto and Tcp transports.
    const std::vector<NetworkCamera> cameras{
        {u8("大门"), u8("rtsp://192.168.1.64:554/Streaming/Channels/101"), u8("admin"),
         u8("p@ss=w&rd;%\"' 密码"), NetworkCamera::Transport::Udp,
         NetworkCamera::Recording::Passthrough,
         u8("rtsp://192.168.1.64:554/Streaming/Channels/102?a=1&b=2")},
        {u8("Yard cam = 2"),
         u8("http://cam.local/video.mjpg?a=1&b=2"),
         QString(),
         QString(),
         NetworkCamera::Transport::Auto,
         NetworkCamera::Recording::Recompress,
         {}},
        {u8("shop"),
         u8("rtsp://10.0.0.7/live"),
         u8("u:ser"),
         u8("x"),
         NetworkCamera::Transport::Tcp,
         NetworkCamera::Recording::Passthrough,
         {}},
    };
    CameraSettings::save(global.settingsPath(), cameras);
    EXPECT_EQ(CameraSettings::load(global.settingsPath()), cameras);
    const QByteArray text = readBytes(global.settingsPath());
    EXPECT_TRUE(text.startsWith(judge)) << "the [Judge] keys moved or changed";
    // The header line begins with '[', so only the camera keys are counted: one line per camera,
    // and no value may carry a line break that starts another key.
    EXPECT_EQ(text.count("\ncamera"), 3) << text.toStdString();
    // A new TGlobal rereads the file, so [Judge] must still parse with the camera section after
    // it.
    EXPECT_EQ(TGlobal(dir.file(QStringLiteral("kelvor"))).strdrive, u8("大门"));

    // Fewer cameras: the others' keys go.
    CameraSettings::save(global.settingsPath(), {cameras[2]});
    // Load finds only this one camera, so the camera2 and camera3 keys from the three-camera save
    // were removed and not left behind.
    EXPECT_EQ(CameraSettings::load(global.settingsPath()), std::vector<NetworkCamera>{cameras[2]});
    CameraSettings::save(global.settingsPath(), {});
    EXPECT_TRUE(CameraSettings::load(global.settingsPath()).empty());
}

// Trace: camera1 keeps its name and address, its unknown transport reads as Auto and the unknown
// colour field is ignored. camera2 has no name and camera4 has no fields, so both are dropped.
// camera3's "a" clashes with "A" when case is ignored, so it is dropped too. camera5 stays, which
// makes two.
TEST(CameraSettings, ADamagedSectionGivesTheCamerasItCan) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("kelvor.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written byte for byte rather than through save, so the section can hold entries that save
    // never writes.
    file.write("[cameras]\n"
               "camera1=name=A&address=rtsp%3A%2F%2Fh%2Fx&transport=nonsense&colour=red\n"
               "camera2=address=rtsp%3A%2F%2Fh%2Fy\n"        // no name
               "camera3=name=a&address=rtsp%3A%2F%2Fh%2Fz\n" // a name taken
               "camera4=garbage without fields\n"
               "camera5=name=%E5%90%8E%E9%97%A8&user=u&password=%ZZ\n");
    file.close();
    const std::vector<NetworkCamera> got = CameraSettings::load(path);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (NetworkCamera{u8("A"),
                                     u8("rtsp://h/x"),
                                     {},
                                     {},
                                     NetworkCamera::Transport::Auto,
                                     NetworkCamera::Recording::Recompress,
                                     {}}));
    // camera5 is kept with no address at all and a password escape that is not hex; its name comes
    // from percent-encoded UTF-8 bytes.
    EXPECT_EQ(got[1].name, u8("后门"));
    EXPECT_EQ(got[1].address, QString());
}

// A byte order mark at the start of a field (a password pasted from a text
// file that begins with one) is a character like any other; it used to be
// dropped when the field was read back.
TEST(CameraSettings, AFieldBeginningWithAByteOrderMarkKeepsIt) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("kelvor.ini"));
    // U+FEFF, the byte order mark, used here as an ordinary leading character of name, user and
    // password.
    const QString mark(QChar(0xFEFF));
    const std::vector<NetworkCamera> cameras{{mark + u8("大门"),
                                              u8("rtsp://h/x"),
                                              mark + u8("admin"),
                                              mark + u8("secret"),
                                              NetworkCamera::Transport::Tcp,
                                              NetworkCamera::Recording::Recompress,
                                              {}}};
    CameraSettings::save(path, cameras);
    EXPECT_EQ(CameraSettings::load(path), cameras);
    // decode parses one stored value on its own; "%EF%BB%BF" is the UTF-8 encoding of U+FEFF, so a
    // password made only of the mark must come back as the mark, not as an empty string.
    EXPECT_EQ(CameraSettings::decode(QStringLiteral("name=%EF%BB%BFA&password=%EF%BB%BF")).password,
              mark);
}

} // namespace
