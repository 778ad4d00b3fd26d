// The codec beside the program: the copy of its files at every start, the two
// installation buttons and the status-window closer.
#include "settings/TGlobal.h"
#include "shell/CodecInstaller.h"
#include "support/FakeDesktopOpener.h"
#include "support/FakeMessageService.h"
#include "support/FakeWindowCloser.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The message shown when vfw/bin, or the setup file inside it, is not under the program folder.
// The manual and automatic tests both expect it.
const QString kNoFolder = QStringLiteral("驱动所在的路径没有找到,请您和开发商联系！");

// The failure message carries the path, so the report shows which file could not be written.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing copy never equals the
    // expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// program holds the files the installer copies from. home is where the copy folder goes.
struct Codec : ::testing::Test {
    TempDir program;
    TempDir home;
    TGlobal global{program.file(QStringLiteral("kelvor"))};
    FakeMessageService messages;
    FakeDesktopOpener desktop;
    FakeWindowCloser windows;
    // The copy folder starts out missing several levels deep, so copyCodecFiles has to create the
    // whole path.
    QString codecFolder = home.file(QStringLiteral(".local/lib/kelvor/codecs"));
    CodecInstaller codec{global, messages, desktop, windows, program.path(), codecFolder};
};

TEST_F(Codec, EveryStartCopiesTheFilesThatAreThereAndReplacesOldCopies) {
    // Only three of the names in codecFiles() exist. The loop below checks that a copy exists for
    // each listed name exactly when its source was present.
    const QStringList present{"xvid.ax", "xvidcore.dll", "mmutil32.dll"};
    for (const QString& name : present)
        writeFile(program.file(name), "first " + name.toLatin1());
    codec.copyCodecFiles();
    for (const QString& name : CodecInstaller::codecFiles()) {
        const QString copy = codecFolder + QLatin1Char('/') + name;
        EXPECT_EQ(QFile::exists(copy), present.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(messages.shown.isEmpty());

    // A second run with new content must overwrite the earlier copy. The entry count then shows
    // that the copy left no extra file beside the three copies.
    writeFile(program.file(QStringLiteral("xvid.ax")), "second");
    codec.copyCodecFiles();
    EXPECT_EQ(readFile(codecFolder + QStringLiteral("/xvid.ax")), QByteArray("second"));
    EXPECT_EQ(QDir(codecFolder).entryList(QDir::Files).size(), present.size())
        << "no temporary file is left";
}

TEST_F(Codec, AFolderThatCannotBeMadeIsIgnored) {
    writeFile(program.file(QStringLiteral("xvid.dll")), "x");
    // A plain file stands where a parent folder of the copy folder must go, so the folder cannot
    // be made. The expectation is that no message is shown.
    writeFile(home.file(QStringLiteral("blocker")), "a file where the folder would go");
    CodecInstaller blocked(global, messages, desktop, windows, program.path(),
                           home.file(QStringLiteral("blocker/codecs")));
    blocked.copyCodecFiles();
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Codec, AFileThatIsNotARegularFileIsNotCopied) {
    // A directory that carries a codec file's name is skipped rather than copied.
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("xvid.dll")));
    codec.copyCodecFiles();
    EXPECT_FALSE(QFile::exists(codecFolder + QStringLiteral("/xvid.dll")));
}

TEST_F(Codec, TheManualButtonOpensTheInstallationFolderOrSaysItIsMissing) {
    // Without vfw/bin the button shows kNoFolder and opens nothing. Once the folder exists, it is
    // opened and no message appears.
    codec.manualInstall();
    EXPECT_EQ(messages.shown, QStringList{kNoFolder});
    EXPECT_TRUE(desktop.opened.isEmpty());

    ASSERT_TRUE(QDir().mkpath(program.file(QStringLiteral("vfw/bin"))));
    messages.shown.clear();
    codec.manualInstall();
    EXPECT_EQ(desktop.opened, QStringList{program.file(QStringLiteral("vfw/bin"))});
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Codec, TheAutomaticButtonSaysSuccessOnlyWhenTheInstallerStarted) {
    const QString setup = program.file(QStringLiteral("vfw/bin/xvid.inf"));
    struct Case {
        const char* name;
        bool setupFileThere;
        bool desktopAccepts;
        QStringList shown;
        QStringList opened;
    };
    // The success message depends on the desktop accepting the setup file. A refusal still records
    // the attempt to open it but shows nothing, and a missing file shows kNoFolder without any
    // attempt to open it.
    const std::vector<Case> cases{
        {"started", true, true, {"安装成功！"}, {setup}},
        {"the desktop refused", true, false, {}, {setup}},
        {"no setup file", false, true, {kNoFolder}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts without vfw, so a setup file written for an earlier case cannot leak
        // into the next one.
        QDir(program.file(QStringLiteral("vfw"))).removeRecursively();
        if (c.setupFileThere) {
            ASSERT_TRUE(QDir().mkpath(program.file(QStringLiteral("vfw/bin"))));
            writeFile(setup, "[DefaultInstall]\n");
        }
        desktop.accepts = c.desktopAccepts;
        desktop.opened.clear();
        messages.shown.clear();
        codec.automaticInstall();
        EXPECT_EQ(messages.shown, c.shown) << c.name;
        EXPECT_EQ(desktop.opened, c.opened) << c.name;
    }
}

// There is no guard against a repeat: each press opens the setup file and reports success again.
TEST_F(Codec, PressingTheAutomaticButtonTwiceStartsTheInstallerTwice) {
    ASSERT_TRUE(QDir().mkpath(program.file(QStringLiteral("vfw/bin"))));
    writeFile(program.file(QStringLiteral("vfw/bin/xvid.inf")), "[DefaultInstall]\n");
    codec.automaticInstall();
    codec.automaticInstall();
    EXPECT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(messages.shown, (QStringList{"安装成功！", "安装成功！"}));
}

TEST_F(Codec, StatusWindowsAreClosedOnlyWhileXvidIsChosen) {
    // The match on strgs ignores case, so Xvid, xvid and XVID close the window, while msvc, an
    // empty value and divx do not. The window asked for is always "Xvid Status".
    const std::vector<std::pair<const char*, bool>> cases{{"Xvid", true}, {"msvc", false},
                                                          {"xvid", true}, {"XVID", true},
                                                          {"", false},    {"divx", false}};
    for (const auto& [value, closes] : cases) {
        global.strgs = QString::fromLatin1(value);
        windows.asked.clear();
        codec.closeStatusWindows();
        EXPECT_EQ(windows.asked,
                  closes ? QStringList{QStringLiteral("Xvid Status")} : QStringList{})
            << value;
    }
}

} // namespace
