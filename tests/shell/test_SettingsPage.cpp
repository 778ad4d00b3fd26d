// The settings page: filling it from the settings, saving it back with its
// checks, the start-up entry, the free space of the recording folder, and the
// page inside the main window.
#include "monitor/MonitorPage.h"
#include "platform/core/ErrorReport.h"
#include "platform/profile/Autostart.h"
#include "settings/TGlobal.h"
#include "shell/SettingsPage.h"
#include "shell/SettingsPageLogic.h"
#include "shell/ShellPorts.h"
#include "shell/TMainFrm.h"
#include "shell/Tqdljfm.h"
#include "store/Tdbhouse.h"
#include "support/FakeAutostart.h"
#include "support/FakeClock.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeMessageService.h"
#include "support/FakeMountList.h"
#include "support/FakeRegistryKey.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// kSaved is the only message of a successful save. kMismatch is shown when the two password fields
// differ.
const QString kSaved = QStringLiteral("数据保存成功！");
const QString kMismatch = QStringLiteral("密码和确认密码不相同");

// A program folder with its settings file, and the logic over fakes.
struct SettingsLogic : ::testing::Test {
    TempDir dir;
    QString programFile = dir.file(QStringLiteral("kelvor"));
    // Held by pointer so that each case of the table test can swap in fresh settings read from the
    // file.
    std::unique_ptr<TGlobal> global = std::make_unique<TGlobal>(programFile);
    FakeMessageService messages;
    FakeFreeSpace space;
    FakeAutostart autostart;
    // Built lazily by theLogic(), so a test can change the settings, or pick another Autostart,
    // before the logic is first used.
    std::unique_ptr<SettingsPageLogic> logic;
    // Each call of the replayButtonShown hook, in order.
    QList<bool> replayButton;

    // Builds the logic over whichever Autostart is given, including a real XdgAutostart, and
    // routes its replay-button hook into replayButton.
    void makeLogic(Autostart& start) {
        logic = std::make_unique<SettingsPageLogic>(*global, messages, space, start, programFile);
        logic->replayButtonShown = [this](bool shown) {
            replayButton << shown;
        };
    }
    SettingsPageLogic& theLogic() {
        if (!logic)
            makeLogic(autostart);
        return *logic;
    }
    // The form as fill() produces it from the current settings. The save tests start from this
    // form, so fields they leave alone are saved with their current values.
    SettingsForm filled() {
        SettingsForm f;
        theLogic().fill(f);
        return f;
    }
    // The settings as the next start reads them.
    TGlobal reread() const { return TGlobal(programFile); }
};

// before changes the settings ahead of fill(), edit changes the filled form, messages lists what
// save() must show, and check inspects the settings a next start would read.
struct SaveCase {
    const char* name;
    std::function<void(TGlobal&)> before;
    std::function<void(SettingsForm&)> edit;
    QStringList messages;
    std::function<void(const TGlobal& next)> check;
};

TEST_F(SettingsLogic, SavingFollowsTheRulesOfEachField) {
    const QString avi = dir.file(QStringLiteral("rec"));
    // Each case covers one rule of save(): mail and phone, the password pair, the codec box, the
    // compression rate, strqpxs, the boxes and the recording folder.
    const std::vector<SaveCase> cases{
        {"an empty mail field keeps the old address",
         [](TGlobal& g) { g.stremail = QStringLiteral("old@example.org"); },
         [](SettingsForm& f) { f.Edit3.clear(); },
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.stremail, QStringLiteral("old@example.org"));
         }},
        {"a new mail address and phone number are stored",
         {},
         [](SettingsForm& f) {
             f.Edit3 = QStringLiteral("me@example.org");
             f.Edit4 = QStringLiteral("13800000000");
         },
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.stremail, QStringLiteral("me@example.org"));
             EXPECT_EQ(g.strtell, QStringLiteral("13800000000"));
         }},
        {"a password in the first field only is refused",
         [](TGlobal& g) { g.strjrmm = QStringLiteral("old"); },
         [](SettingsForm& f) {
             f.Edit11 = QStringLiteral("new");
             f.Edit12.clear();
             f.cbb5 = true;
         },
         {kMismatch},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strjrmm, QStringLiteral("old"));
             // cbb5 writes strsfbj (see the box case below). It was ticked here, yet the refused
             // save left strsfbj at "0".
             EXPECT_EQ(g.strsfbj, QStringLiteral("0")) << "nothing is changed";
         }},
        {"a password in the second field only is refused",
         {},
         [](SettingsForm& f) { f.Edit12 = QStringLiteral("new"); },
         {kMismatch},
         [](const TGlobal& g) {
             // One filled field against one empty field also counts as a mismatch.
             EXPECT_EQ(g.strjrmm, QString());
         }},
        {"a password typed twice is stored",
         {},
         [](SettingsForm& f) { f.Edit11 = f.Edit12 = QStringLiteral("Secret"); },
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strjrmm, QStringLiteral("Secret"));
         }},
        {"both password fields empty remove the password",
         [](TGlobal& g) { g.strjrmm = QStringLiteral("old"); },
         [](SettingsForm& f) { f.Edit11 = f.Edit12 = QString(); },
         {kSaved},
         [](const TGlobal& g) {
             // Two empty fields do match, and saving them clears the stored password.
             EXPECT_TRUE(g.strjrmm.isEmpty());
         }},
        {"the compression box ticked writes Xvid",
         {},
         [](SettingsForm& f) { f.CheckBox5 = true; },
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strgs, QStringLiteral("Xvid"));
         }},
        {"the compression box unticked writes msvc",
         [](TGlobal& g) { g.strgs = QStringLiteral("Xvid"); },
         [](SettingsForm& f) { f.CheckBox5 = false; },
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strgs, QStringLiteral("msvc"));
         }},
        {"a compression rate of the list is kept",
         [](TGlobal& g) { g.strysbl = QStringLiteral("90"); },
         {},
         {kSaved},
         [](const TGlobal& g) {
             // A value that save() accepts, such as 90, is kept. A value it does not accept, such
             // as 95, becomes 100, and so does an empty value.
             EXPECT_EQ(g.strysbl, QStringLiteral("90"));
         }},
        {"any other compression rate becomes 100",
         [](TGlobal& g) { g.strysbl = QStringLiteral("95"); },
         {},
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strysbl, QStringLiteral("100"));
         }},
        {"an empty compression rate becomes 100",
         [](TGlobal& g) { g.strysbl.clear(); },
         {},
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strysbl, QStringLiteral("100"));
         }},
        {"strqpxs 1 stays 1",
         [](TGlobal& g) { g.strqpxs = QStringLiteral("1"); },
         {},
         {kSaved},
         [](const TGlobal& g) {
             // Only the exact text "1" survives. "yes" and every other value are saved as "0".
             EXPECT_EQ(g.strqpxs, QStringLiteral("1"));
         }},
        {"any other strqpxs becomes 0",
         [](TGlobal& g) { g.strqpxs = QStringLiteral("yes"); },
         {},
         {kSaved},
         [](const TGlobal& g) {
             EXPECT_EQ(g.strqpxs, QStringLiteral("0"));
         }},
        {"the boxes are stored as 1 and 0",
         {},
         [](SettingsForm& f) {
             f.cbb1 = true;
             f.cbb2 = false;
             f.cbb3 = true;
             f.cbb5 = true;
             f.cbjp = true;
             f.CheckBox1 = true;
             f.cbsp = false;
         },
         {kSaved},
         [](const TGlobal& g) {
             // The mapping from box to setting is cbb1 to strkjqy, cbb2 to strjrjk, cbb3 to
             // strzxh, cbb5 to strsfbj, cbjp to strjp, CheckBox1 to strqyemail and cbsp to
             // strsfbcsp.
             EXPECT_EQ(g.strkjqy, QStringLiteral("1"));
             EXPECT_EQ(g.strjrjk, QStringLiteral("0"));
             EXPECT_EQ(g.strzxh, QStringLiteral("1"));
             EXPECT_EQ(g.strsfbj, QStringLiteral("1"));
             EXPECT_EQ(g.strjp, QStringLiteral("1"));
             EXPECT_EQ(g.strqyemail, QStringLiteral("1"));
             EXPECT_EQ(g.strsfbcsp, QStringLiteral("0"));
         }},
        {"a new recording folder is stored and made",
         {},
         [avi](SettingsForm& f) { f.Edit5 = avi; },
         {kSaved},
         [avi](const TGlobal& g) {
             EXPECT_EQ(g.strzxylj, avi);
             // Saving a new recording folder also creates it on disk.
             EXPECT_TRUE(QDir(avi).exists());
         }},
        {"an empty folder field keeps the old folder",
         [avi](TGlobal& g) { g.strzxylj = avi; },
         [](SettingsForm& f) { f.Edit5.clear(); },
         {kSaved},
         [avi](const TGlobal& g) {
             EXPECT_EQ(g.strzxylj, avi);
         }},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings and a fresh logic for every case, so neither edits nor a file from an
        // earlier case carry over.
        global = std::make_unique<TGlobal>(programFile);
        if (c.before)
            c.before(*global);
        logic.reset();
        messages.shown.clear();
        SettingsForm f = filled();
        if (c.edit)
            c.edit(f);
        theLogic().save(f);
        EXPECT_EQ(messages.shown, c.messages);
        // What the next start reads; a refused save writes no file at all.
        if (QFile::exists(global->settingsPath()))
            c.check(reread());
        else
            c.check(*global);
        // The settings file exists exactly when the messages are just kSaved, so a refusal writes
        // nothing.
        EXPECT_EQ(QFile::exists(global->settingsPath()), c.messages == QStringList{kSaved});
        // The file and the folder are removed so the next case starts from defaults.
        QFile::remove(global->settingsPath());
        QDir(avi).removeRecursively();
    }
}

// The folder is created only when its parent exists. Otherwise the path is stored as typed, and
// the save still reports success.
TEST_F(SettingsLogic, AFolderWhoseParentIsMissingIsStoredButNotMade) {
    SettingsForm f = filled();
    f.Edit5 = dir.file(QStringLiteral("missing/avi"));
    theLogic().save(f);
    EXPECT_EQ(global->strzxylj, f.Edit5);
    EXPECT_FALSE(QDir(f.Edit5).exists());
    EXPECT_EQ(messages.shown, QStringList{kSaved});
}

// The password check runs before any side effect: no start-up entry call, no replay hook call, no
// setting changed in memory and no file written.
TEST_F(SettingsLogic, AMismatchChangesNothingAndTouchesNeitherEntryNorButton) {
    global->strkjqy = QStringLiteral("0");
    SettingsForm f = filled();
    f.cbb1 = true;
    f.cbjp = true;
    f.Edit11 = QStringLiteral("a");
    f.Edit12 = QStringLiteral("b");
    EXPECT_EQ(theLogic().save(f), SettingsPageLogic::SaveOutcome::PasswordsDiffer);
    EXPECT_TRUE(autostart.calls.isEmpty());
    EXPECT_TRUE(replayButton.isEmpty());
    EXPECT_EQ(global->strkjqy, QStringLiteral("0"));
    EXPECT_EQ(global->strjp, QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(global->settingsPath()));
}

TEST_F(SettingsLogic, TheReplayButtonFollowsTheBoxAtOnce) {
    // The hook fires on each save with the state of cbjp, not only when that state changes.
    for (bool on : {true, false}) {
        SettingsForm f = filled();
        f.cbjp = on;
        theLogic().save(f);
    }
    EXPECT_EQ(replayButton, (QList<bool>{true, false}));
}

// Ticking cbb1 points the start-up entry at the program file, and unticking removes it. When
// writing the entry fails, the save still succeeds, stores strkjqy as "1" and shows only kSaved.
TEST_F(SettingsLogic, TheStartUpEntryFollowsItsBoxAndItsFailuresAreSilent) {
    SettingsForm f = filled();
    f.cbb1 = true;
    theLogic().save(f);
    EXPECT_EQ(autostart.entry, programFile);
    f.cbb1 = false;
    theLogic().save(f);
    EXPECT_TRUE(autostart.entry.isEmpty());

    autostart.failWrites = true;
    messages.shown.clear();
    f.cbb1 = true;
    theLogic().save(f);
    EXPECT_EQ(messages.shown, QStringList{kSaved});
    EXPECT_EQ(global->strkjqy, QStringLiteral("1"));
}

// A real XdgAutostart over a temporary config folder. Removing an entry that was never made shows
// no error, and the entry file comes and goes with the box.
TEST_F(SettingsLogic, UntickingAutoStartWithoutAnEntryIsSilent) {
    TempDir config;
    XdgAutostart xdg(config.path());
    makeLogic(xdg);
    SettingsForm f = filled();
    f.cbb1 = false;
    theLogic().save(f);
    EXPECT_EQ(messages.shown, QStringList{kSaved});
    EXPECT_FALSE(QFile::exists(xdg.entryPath()));

    f.cbb1 = true;
    theLogic().save(f);
    EXPECT_TRUE(QFile::exists(xdg.entryPath()));
    f.cbb1 = false;
    theLogic().save(f);
    EXPECT_FALSE(QFile::exists(xdg.entryPath()));
}

TEST_F(SettingsLogic, ASettingsFileThatCannotBeWrittenShowsItsErrorAndNoSuccess) {
    // A directory placed at the settings file's path makes the write fail. The one message shown
    // is the write error, and kSaved never appears.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kelvor.ini")));
    SettingsForm f = filled();
    EXPECT_EQ(theLogic().save(f), SettingsPageLogic::SaveOutcome::WriteFailed);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("Unable to write to")));
}

// The file's bytes are the same whether CheckBox2 is ticked or not, so that box is not part of the
// settings file.
TEST_F(SettingsLogic, TheSmsBoxIsNeitherStoredNorUsed) {
    SettingsForm f = filled();
    f.CheckBox2 = false;
    theLogic().save(f);
    QFile file(global->settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray without = file.readAll();
    file.close();
    f.CheckBox2 = true;
    theLogic().save(f);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), without);
}

TEST_F(SettingsLogic, FillingShowsTheSettings) {
    // Each setting is given a value that differs from what a fresh TGlobal would fill in, so every
    // EXPECT checks the mapping from setting to control.
    global->strsfbcsp = QStringLiteral("1");
    global->strkjqy = QStringLiteral("1");
    global->strjrjk = QStringLiteral("0");
    global->strzxh = QStringLiteral("true"); // only "1" is on
    global->strsfbj = QStringLiteral("1");
    global->strjp = QStringLiteral("1");
    global->stremail = QStringLiteral("a@b.c");
    global->strtell = QStringLiteral("139");
    global->strzxylj = QStringLiteral("/srv/rec");
    global->strqyemail = QStringLiteral("1");
    const SettingsForm f = filled();
    EXPECT_TRUE(f.cbsp);
    EXPECT_TRUE(f.cbb1);
    EXPECT_FALSE(f.cbb2);
    EXPECT_FALSE(f.cbb3);
    EXPECT_TRUE(f.cbb5);
    EXPECT_TRUE(f.cbjp);
    EXPECT_EQ(f.Edit3, QStringLiteral("a@b.c"));
    EXPECT_EQ(f.Edit4, QStringLiteral("139"));
    EXPECT_EQ(f.Edit5, QStringLiteral("/srv/rec"));
    EXPECT_TRUE(f.CheckBox1);
}

TEST_F(SettingsLogic, TheCompressionBoxShowsTheCodecTheRecorderUses) {
    // Names are taken without regard to case; an unknown name records with
    // msvc, so saving the page must not turn it into Xvid.
    const std::vector<std::pair<const char*, bool>> cases{
        {"msvc", false}, {"Xvid", true},  {"xvid", true}, {"XVID", true},
        {"", false},     {"MSVC", false}, {"divx", false}};
    for (const auto& [value, ticked] : cases) {
        global->strgs = QString::fromLatin1(value);
        EXPECT_EQ(filled().CheckBox5, ticked) << value;
    }
}

// The free space is shown in GB with four decimals, ties to even, and trailing zeros dropped. For
// example, 1/32 GB is 0.03125 and shows 0.0312, while 3/32 GB is 0.09375 and shows 0.0938. When
// the space cannot be measured, the old text is kept if it parses as a number (rounded the same
// way), and becomes 0 otherwise.
TEST_F(SettingsLogic, FreeSpaceOfTheRecordingFolder) {
    constexpr quint64 kGB = 1073741824;
    constexpr quint64 k32MB = 33554432; // 1/32 GB: a tie at the fifth decimal
    struct Case {
        const char* name;
        std::optional<quint64> bytes;
        const char* before;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"measurable", 12 * kGB + kGB / 2, "0", "12.5"},
        {"rounded to four places", kGB + kGB / 3, "0", "1.3333"},
        {"a tie goes down to the even neighbour", k32MB, "0", "0.0312"},
        {"a tie goes up to the even neighbour", 3 * k32MB, "0", "0.0938"},
        {"a tie above 2 GB", 2 * kGB + k32MB, "0", "2.0312"},
        {"nothing free", 0, "5", "0"},
        {"not measurable keeps the field", std::nullopt, "3.25", "3.25"},
        {"not measurable, empty field", std::nullopt, "", "0"},
        {"not measurable, not a number", std::nullopt, "abc", "0"},
        {"not measurable, the old text is rounded", std::nullopt, "1.00005", "1"},
    };
    global->strzxylj = dir.file(QStringLiteral("avi"));
    for (const Case& c : cases) {
        space.bytes = c.bytes;
        space.asked.clear();
        SettingsForm f;
        f.Edit8 = QString::fromLatin1(c.before);
        theLogic().fill(f);
        EXPECT_EQ(f.Edit8, QString::fromLatin1(c.shown)) << c.name;
        // Each fill measures the space exactly once, for the recording folder path.
        EXPECT_EQ(space.asked, QStringList{global->strzxylj}) << c.name;
    }
}

TEST(SettingsFolderField, AChosenFolderLosesItsTrailingSeparator) {
    // Trailing separators are stripped, two of them included, but the root "/" keeps its only
    // character.
    const std::vector<std::pair<const char*, const char*>> cases{{"/media/usb/", "/media/usb"},
                                                                 {"/media/usb", "/media/usb"},
                                                                 {"/", "/"},
                                                                 {"/srv/rec//", "/srv/rec"}};
    for (const auto& [chosen, shown] : cases)
        EXPECT_EQ(SettingsPageLogic::folderFieldText(QString::fromLatin1(chosen)),
                  QString::fromLatin1(shown))
            << chosen;
}

// ------------------------------------------------------------ in the window

struct FakeCodec final : CodecPort {
    void copyCodecFiles() override { calls << QStringLiteral("copy"); }
    void manualInstall() override { calls << QStringLiteral("manual"); }
    void automaticInstall() override { calls << QStringLiteral("automatic"); }
    void closeStatusWindows() override { ++ticks; }
    QStringList calls;
    int ticks = 0;
};

// An entry gate that always lets the user in and counts how often it was asked.
struct YesGate final : PasswordGate {
    bool ask() override {
        ++asked;
        return true;
    }
    int asked = 0;
};

struct SettingsInWindow : ::testing::Test {
    TempDir dir;
    QString programFile = dir.file(QStringLiteral("kelvor"));
    std::unique_ptr<TGlobal> global;
    FakeMessageService messages;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 0))};
    ErrorReport errors{clock};
    FakeRegistryKey windowKey;
    Tdbhouse dbhouse;
    FakeFreeSpace space;
    FakeAutostart autostart;
    FakeMountList mounts;
    FakeCodec codec;
    YesGate login;
    std::unique_ptr<ShellContext> ctx;
    std::unique_ptr<SettingsPageLogic> logic;
    std::unique_ptr<TMainFrm> frm;

    SettingsInWindow() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir);
    }
    // The window goes first, then the logic its page was bound to, before the settings and fakes
    // they both refer to are destroyed.
    ~SettingsInWindow() override {
        frm.reset();
        logic.reset();
    }
    // One run of the program: settings read, window shown, page bound.
    void start() {
        frm.reset();
        logic.reset();
        global = std::make_unique<TGlobal>(programFile);
        ctx = std::make_unique<ShellContext>(
            ShellContext{*global, messages, errors, windowKey, clock, dir.folder()});
        ctx->dbhouse = &dbhouse;
        ctx->codec = &codec;
        ctx->loginGate = &login;
        frm = std::make_unique<TMainFrm>(*ctx);
        logic =
            std::make_unique<SettingsPageLogic>(*global, messages, space, autostart, programFile);
        // Binds the page to the logic, to the mount list the folder dialog reads and to the
        // message service.
        frm->settingsPage->bind(*logic, mounts, messages);
        frm->show();
    }
    SettingsPage& page() { return *frm->settingsPage; }
    void openPage() {
        // Switching away and then back makes the page see a change of tab even when it is already
        // current, and opening the page fills it from the settings.
        frm->PageControl1->setCurrentIndex(0);
        frm->PageControl1->setCurrentIndex(3);
    }
};

TEST_F(SettingsInWindow, ThePageHasEveryControlWithItsCaption) {
    start();
    const std::vector<std::pair<const char*, const char*>> boxes{
        {"cbb1", "开机自动启动本程序"},
        {"cbb2", "软件启动时直接进入视频监控状态"},
        {"cbb3", "启动时自小化到系统托盘(Windows右下角)"},
        {"cbb5", "启用报警截图功能"},
        {"cbjp", "启用抓拍帧回放"},
        {"CheckBox1", "启用发送邮箱功能"},
        {"CheckBox2", "启用发送到手机功能"},
        {"cbsp", "启用保存视频"},
        {"CheckBox5", "启用压缩后，再次录像时参数生效"}};
    for (const auto& [name, caption] : boxes) {
        auto* b = page().findChild<QCheckBox*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
    }
    const std::vector<std::pair<const char*, const char*>> buttons{
        {"BitBtn4", "保存所有设置"},
        {"BitBtn5", "选择目录"},
        {"BitBtn18", "手动安装视频压缩xvid驱动"},
        {"BitBtn19", "自动安装视频压缩xvid驱动"},
        {"BitBtnSmtp", "邮件服务器设置…"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = page().findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
    }
    for (const char* name : {"Edit3", "Edit4", "Edit5", "Edit8", "Edit11", "Edit12"})
        EXPECT_NE(page().findChild<QLineEdit*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(page().Edit11->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page().Edit12->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(page().Edit8->isReadOnly());
    // Before the page is opened, the free-space field reads "0".
    EXPECT_EQ(page().Edit8->text(), QStringLiteral("0"));
}

TEST_F(SettingsInWindow, OpeningThePageFillsItAndSavingWritesTheFile) {
    start();
    // The fake reports 7.5 GB, which the page shows as "7.5" once it is filled.
    space.setGB(7.5);
    openPage();
    EXPECT_EQ(page().Edit5->text(), global->strzxylj);
    EXPECT_EQ(page().Edit8->text(), QStringLiteral("7.5"));
    EXPECT_TRUE(page().cbsp->isChecked());

    page().cbb5->setChecked(true);
    page().Edit3->setText(QStringLiteral("me@example.org"));
    QTest::mouseClick(page().BitBtn4, Qt::LeftButton);
    EXPECT_EQ(messages.shown.last(), kSaved);
    const TGlobal next(programFile);
    EXPECT_EQ(next.strsfbj, QStringLiteral("1"));
    EXPECT_EQ(next.stremail, QStringLiteral("me@example.org"));
}

TEST_F(SettingsInWindow, LeavingWithoutSavingShowsTheSettingsAgain) {
    start();
    openPage();
    // Edits that were never saved are replaced by the stored settings when the page is opened
    // again.
    page().cbb2->setChecked(!page().cbb2->isChecked());
    page().Edit3->setText(QStringLiteral("typed@example.org"));
    openPage();
    EXPECT_EQ(page().cbb2->isChecked(), TGlobal::isOn(global->strjrjk));
    EXPECT_EQ(page().Edit3->text(), global->stremail);
}

TEST_F(SettingsInWindow, MailIsOffAgainAfterARestart) {
    start();
    openPage();
    page().CheckBox1->setChecked(true);
    page().BitBtn4Click();
    // The file holds "1" after saving, yet after start() the box is unticked, so a start turns
    // mail off again.
    EXPECT_EQ(TGlobal(programFile).strqyemail, QStringLiteral("1"));

    start();
    openPage();
    EXPECT_FALSE(page().CheckBox1->isChecked());
}

TEST_F(SettingsInWindow, NoPasswordGateAfterBothFieldsWereEmptied) {
    {
        // A password is written to the file before the first start, so the entry gate is asked
        // once.
        TGlobal g(programFile);
        g.strjrmm = QStringLiteral("pw");
        g.WriteSettings();
    }
    start();
    EXPECT_EQ(login.asked, 1);
    openPage();
    EXPECT_EQ(page().Edit11->text(), QStringLiteral("pw"));
    page().Edit11->clear();
    page().Edit12->clear();
    // Both fields were cleared, so saving removes the password, and the next start skips the gate
    // but still counts it as passed.
    page().BitBtn4Click();

    start();
    EXPECT_EQ(login.asked, 1) << "no password dialog at the next start";
    EXPECT_TRUE(frm->entryGatePassed());
}

TEST_F(SettingsInWindow, TheReplayBoxShowsAndHidesTheReplayButtonAtOnce) {
    start();
    // The replay button on the monitor page starts hidden, and each save shows or hides it at
    // once.
    EXPECT_TRUE(frm->monitorPage->BitBtn17->isHidden());
    openPage();
    page().cbjp->setChecked(true);
    page().BitBtn4Click();
    EXPECT_FALSE(frm->monitorPage->BitBtn17->isHidden());
    page().cbjp->setChecked(false);
    page().BitBtn4Click();
    EXPECT_TRUE(frm->monitorPage->BitBtn17->isHidden());
}

TEST_F(SettingsInWindow, ChoosingAFolderPutsItIntoTheFieldAndSavingMakesItTheRecordingFolder) {
    TempDir drive;
    // Two mounts: the program folder, and a second drive written with a trailing slash.
    mounts.entries = {FakeMountList::entry(dir.path()), FakeMountList::entry(drive.path() + "/")};
    start();
    openPage();
    const QString before = global->strzxylj;
    // The timer fires inside the folder dialog's modal loop, picks the second drive and confirms
    // it. If the dialog is not the active modal widget, nothing happens.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<Tqdljfm*>(QApplication::activeModalWidget())) {
            dialog->DriveComboBox1->setCurrentIndex(1);
            dialog->BitBtn1->click();
        }
    });
    QTest::mouseClick(page().BitBtn5, Qt::LeftButton);
    // The field shows the drive path without its trailing slash, while the setting itself changes
    // only on save.
    EXPECT_EQ(page().Edit5->text(), drive.path());
    EXPECT_EQ(global->strzxylj, before) << "only saving changes the setting";
    page().BitBtn4Click();
    EXPECT_EQ(TGlobal(programFile).strzxylj, drive.path());
}

TEST_F(SettingsInWindow, TheMailServerButtonCallsItsHook) {
    start();
    // The mail-server button is enabled only while a hook is set, and clearing the hook disables
    // it again.
    EXPECT_FALSE(page().BitBtnSmtp->isEnabled());
    int calls = 0;
    page().setSmtpSettingsHook([&calls] { ++calls; });
    EXPECT_TRUE(page().BitBtnSmtp->isEnabled());
    QTest::mouseClick(page().BitBtnSmtp, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    page().setSmtpSettingsHook({});
    EXPECT_FALSE(page().BitBtnSmtp->isEnabled());
}

TEST_F(SettingsInWindow, TheCodecButtonsAndTimer12GoToTheCodec) {
    start();
    // start() copies the codec files once, before any button is pressed.
    EXPECT_EQ(codec.calls, QStringList{QStringLiteral("copy")});
    QTest::mouseClick(page().BitBtn18, Qt::LeftButton);
    QTest::mouseClick(page().BitBtn19, Qt::LeftButton);
    EXPECT_EQ(codec.calls, (QStringList{"copy", "manual", "automatic"}));
    ASSERT_NE(frm->Timer12, nullptr);
    EXPECT_EQ(frm->Timer12->interval(), 1000);
    EXPECT_TRUE(frm->Timer12->isActive());
    // Polls for up to five seconds, every 50 ms, for a first tick of the one-second timer.
    const QDeadlineTimer deadline(5000);
    while (codec.ticks == 0 && !deadline.hasExpired())
        QTest::qWait(50);
    EXPECT_GT(codec.ticks, 0) << "Timer12 ticks once a second";
}

} // namespace
