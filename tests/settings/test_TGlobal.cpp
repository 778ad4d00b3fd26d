/*
 * Tests the [Judge] section of the settings file that lies beside the program. They cover how the
 * file's path comes from the program path, the defaults of a first run, the exact text
 * WriteSettings makes, reading names without regard to case, the limit on value length, the isOn
 * rule and a failed write. The kFields table pairs each key with a pointer to its TGlobal member
 * and its default. One table therefore drives the default checks, the expected file text and the
 * round trip, through settings.*f.member. The last tests cover writeSettings, which reports a
 * failure as a value, and the mapping between strgs and a codec.
 */
#include "platform/profile/ProfileFile.h"
#include "settings/CodecName.h"
#include "settings/SettingsWriter.h"
#include "settings/TGlobal.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The member pointer lets a test read or assign any field by table entry instead of by name.
struct Field {
    const char* key;
    QString TGlobal::*member;
    const char* defaultValue;
};

// The keys in file order with their defaults.
const Field kFields[] = {
    {"server_name", &TGlobal::server_name, "127.0.0.1"},
    {"strdrive", &TGlobal::strdrive, ""},
    {"strw1", &TGlobal::strw1, "640"},
    {"strh1", &TGlobal::strh1, "480"},
    {"strkjqy", &TGlobal::strkjqy, "0"},
    {"strjrjk", &TGlobal::strjrjk, "1"},
    {"strzxh", &TGlobal::strzxh, "0"},
    {"strqpxs", &TGlobal::strqpxs, "0"},
    {"stremail", &TGlobal::stremail, ""},
    {"strtell", &TGlobal::strtell, ""},
    {"strzxylj", &TGlobal::strzxylj, ""},
    {"strqyemail", &TGlobal::strqyemail, "0"},
    {"strgs", &TGlobal::strgs, "msvc"},
    {"strfbl", &TGlobal::strfbl, "1"},
    {"strysbl", &TGlobal::strysbl, "10"},
    {"strjrmm", &TGlobal::strjrmm, ""},
    {"strsfbj", &TGlobal::strsfbj, "0"},
    {"strsfbcsp", &TGlobal::strsfbcsp, "1"},
    {"strbd", &TGlobal::strbd, "0"},
    {"strjp", &TGlobal::strjp, "0"},
};

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// An unreadable file gives a marker text, not an empty array, so it cannot pass as a match for
// empty expected content.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Lays down a file byte for byte, so a test decides the exact text the reader parses: section
// order, case, blanks and line length.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file a fresh run writes: one section, every key with its default.
QByteArray defaultFileText() {
    // Expected form: "\n" line ends, no blank lines and no blanks around '='; for example, the
    // third key line is "strw1=640".
    QByteArray text = "[Judge]\n";
    for (const Field& f : kFields)
        text += QByteArray(f.key) + '=' + f.defaultValue + '\n';
    return text;
}

} // namespace

// The cases fix the rule. When the file name has a dot, up to its last four characters are
// replaced by ".ini": "app.x" becomes "a.ini", and "a.b" has only three characters, so all go and
// leave ".ini". A name with no dot gets ".ini" appended, even when a parent folder has a dot in
// its name.
TEST(TGlobal, SettingsPathIsNamedAfterTheProgramFile) {
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"/opt/tools/cam.exe", "/opt/tools/cam.ini"},
        {"/x/watch.exe", "/x/watch.ini"},
        {"/opt/kelvor/kelvor", "/opt/kelvor/kelvor.ini"},
        {"/opt/kelvor.d/kelvor", "/opt/kelvor.d/kelvor.ini"},
        {"/home/用户/视频监控/监控.exe", "/home/用户/视频监控/监控.ini"},
        {"/x/app.x", "/x/a.ini"}, // four characters go whatever the extension is
        {"/x/a.b", "/x/.ini"},
        {"kelvor", "kelvor.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(TGlobal::settingsPathFor(u8(c.program)), u8(c.expected));
    }
    TempDir dir;
    // The constructor uses the same rule for the object's own settingsPath.
    EXPECT_EQ(TGlobal(dir.file(QStringLiteral("cam.exe"))).settingsPath(),
              dir.file(QStringLiteral("cam.ini")));
}

TEST(TGlobal, FirstRunHasDefaultsAndWritesNothingByItself) {
    TempDir dir;
    const QString ini = dir.file(QStringLiteral("kelvor.ini"));
    {
        // The inner block destroys the object before the existence check, so neither building nor
        // destroying a TGlobal may create the file.
        const TGlobal settings(dir.file(QStringLiteral("kelvor")));
        for (const Field& f : kFields) {
            SCOPED_TRACE(f.key);
            EXPECT_EQ(settings.*f.member, u8(f.defaultValue));
        }
    }
    EXPECT_FALSE(QFile::exists(ini));
}

TEST(TGlobal, WriteSettingsMakesOneJudgeSectionInKeyOrder) {
    TempDir dir;
    TGlobal settings(dir.file(QStringLiteral("kelvor")));
    settings.WriteSettings();
    // A fresh object writes a file that must equal defaultFileText byte for byte, with keys in
    // table order.
    EXPECT_EQ(readBytes(settings.settingsPath()), defaultFileText());
}

TEST(TGlobal, ReadsNamesWithoutCaseAndFillsMissingKeys) {
    TempDir dir;
    // Trace: strw1=1 sits under [other] and is ignored. [JUDGE] and STRJRMM match without regard
    // to case. " 800 " is trimmed to "800". strh1 is missing and takes "480". "true" is kept as
    // written.
    writeBytes(dir.file(QStringLiteral("kelvor.ini")),
               "[other]\nstrw1=1\n[JUDGE]\nSTRJRMM=abc\nStrW1 = 800 \nstrsfbj=true\n");
    TGlobal settings(dir.file(QStringLiteral("kelvor")));

    EXPECT_EQ(settings.strjrmm, QStringLiteral("abc"));
    EXPECT_EQ(settings.strw1, QStringLiteral("800"));
    EXPECT_EQ(settings.strh1, QStringLiteral("480"));
    EXPECT_EQ(settings.strsfbj, QStringLiteral("true"));
    // The text "true" is stored but does not count as on.
    EXPECT_FALSE(TGlobal::isOn(settings.strsfbj));

    // Writing keeps the other section and the file's own header spelling.
    settings.strw1 = QStringLiteral("1024");
    settings.WriteSettings();
    const QString text = QString::fromUtf8(readBytes(settings.settingsPath()));
    // The existing lines are updated in place, keeping the file's spelling StrW1 and dropping the
    // blanks around the value. The missing keys come after this prefix, and the '[' count shows
    // that no second Judge header was added.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[other]\nstrw1=1\n[JUDGE]\nSTRJRMM=abc\n"
                                               "StrW1=1024\nstrsfbj=true\n")))
        << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('[')), 2);
    EXPECT_EQ(TGlobal(dir.file(QStringLiteral("kelvor"))).strw1, QStringLiteral("1024"));
}

// A value is read up to 2 047 characters, as the profile functions read it
// into a buffer of 2 048 with its end; a longer one is cut there.
TEST(TGlobal, AValueIsReadUpTo2047Characters) {
    TempDir dir;
    const QByteArray whole(2047, 'a');
    const QByteArray longer = QByteArray(2047, 'b') + "cd";
    writeBytes(dir.file(QStringLiteral("kelvor.ini")),
               "[Judge]\nstrzxylj=" + whole + "\nstremail=" + longer + "\n");
    const TGlobal settings(dir.file(QStringLiteral("kelvor")));
    EXPECT_EQ(settings.strzxylj, QString::fromLatin1(whole));
    EXPECT_EQ(settings.stremail, QString(2047, QLatin1Char('b')));
}

TEST(TGlobal, OnlyExactlyOneIsOn) {
    EXPECT_TRUE(TGlobal::isOn(QStringLiteral("1")));
    // Anything but the exact text "1" is off, including blanks around it, a leading zero, other
    // numbers and true in any case.
    for (const char* text : {"0", "", "true", "TRUE", "01", " 1", "1 ", "yes", "2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TGlobal::isOn(u8(text)));
    }
}

TEST(TGlobal, EveryFieldRoundTrips) {
    TempDir dir;
    const QString program = dir.file(QStringLiteral("kelvor"));
    TGlobal settings(program);
    int i = 0;
    for (const Field& f : kFields)
        settings.*f.member = u8("值 ") + QString::number(++i) + QStringLiteral(" a=b;c");
    settings.strjrmm = u8("密码 with blanks");
    settings.strtell.clear();
    settings.WriteSettings();

    const TGlobal reread(program);
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.key);
        EXPECT_EQ(reread.*f.member, settings.*f.member);
    }
}

TEST(TGlobal, FailedWriteRaisesAndChangesNothing) {
    TempDir dir;
    const QString program = dir.file(QStringLiteral("kelvor"));
    TGlobal settings(program);
    settings.WriteSettings();
    const QString ini = settings.settingsPath();
    const QByteArray before = readBytes(ini);
    // Making the file read-only for all is what makes the next write fail.
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));

    settings.strw1 = QStringLiteral("800");
    settings.strjrmm = QStringLiteral("secret");
    try {
        settings.WriteSettings();
        ADD_FAILURE() << "no ProfileWriteError";
    } catch (const ProfileWriteError& e) {
        // The thrown error names the full path of the ini file.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + ini);
    }
    // The file keeps its old bytes, and the in-memory value keeps the unsaved change.
    EXPECT_EQ(readBytes(ini), before);
    EXPECT_EQ(settings.strw1, QStringLiteral("800"));

    // The object stays usable: once the file is writable again the changes land.
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Both changes made before the failed write are written now, so the failure left the object in
    // a state that can still be saved.
    settings.WriteSettings();
    const TGlobal reread(program);
    EXPECT_EQ(reread.strw1, QStringLiteral("800"));
    EXPECT_EQ(reread.strjrmm, QStringLiteral("secret"));
}

namespace {

TEST(SettingsWriter, ReturnsTheFailureInsteadOfThrowing) {
    TempDir dir;
    TGlobal settings(dir.file(QStringLiteral("kelvor")));
    // The first call creates the file and returns no failure; the file must exist for its
    // permissions to be changed.
    EXPECT_FALSE(writeSettings(settings).has_value());
    const QString ini = settings.settingsPath();
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner));
    const auto failure = writeSettings(settings);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("Unable to write to ") + ini);
}

// Only "msvc" and "xvid", in any case, are known. An empty name, another codec name or a name with
// a leading blank all fall back to Msvc with known false. codecName gives back the spellings
// "Xvid" and "msvc".
TEST(CodecName, TakenWithoutCaseAndUnknownNamesRecordWithMsvc) {
    struct Case {
        const char* strgs;
        CodecSetting codec;
        bool known;
    };
    const Case cases[] = {
        {"msvc", CodecSetting::Msvc, true},  {"MSVC", CodecSetting::Msvc, true},
        {"Xvid", CodecSetting::Xvid, true},  {"xvid", CodecSetting::Xvid, true},
        {"XVID", CodecSetting::Xvid, true},  {"", CodecSetting::Msvc, false},
        {"divx", CodecSetting::Msvc, false}, {" xvid", CodecSetting::Msvc, false},
    };
    for (const Case& c : cases) {
        const CodecChoice choice = codecOf(QString::fromLatin1(c.strgs));
        EXPECT_EQ(choice.codec, c.codec) << c.strgs;
        EXPECT_EQ(choice.known, c.known) << c.strgs;
    }
    EXPECT_EQ(codecName(CodecSetting::Xvid), QStringLiteral("Xvid"));
    EXPECT_EQ(codecName(CodecSetting::Msvc), QStringLiteral("msvc"));
}

} // namespace
