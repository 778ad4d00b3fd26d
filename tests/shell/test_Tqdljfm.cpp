// The folder dialog "确定路径": choosing a folder, making one, and refusing
// the places where recordings cannot be written.
#include "shell/Tqdljfm.h"
#include "support/FakeMessageService.h"
#include "support/FakeMountList.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The caption every refusal message must carry; the refusal cases compare the fake service's
// recorded titles against a one-element list of it.
const QString kTitle = QStringLiteral("软件提示");

// Waits for the view to show `path` and double-clicks it as a user would.
bool doubleClickFolder(QTreeView* tree, const QString& path) {
    // The cast relies on the tree's model being a QFileSystemModel, whose index(path) only turns
    // valid once the model has loaded that folder in the background.
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    // Polls for up to five seconds in 20 ms steps. If the item never becomes visible it returns
    // false, and the callers' ASSERT then fails.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const QModelIndex index = model->index(path);
        const QRect rect = index.isValid() ? tree->visualRect(index) : QRect();
        // Clicks only when the item has a laid-out rectangle whose centre lies inside the visible
        // viewport. An item that is unloaded or scrolled out of view keeps the loop waiting.
        if (rect.isValid() && tree->viewport()->rect().contains(rect.center())) {
            // The press of the first click picks the item the double-click acts on.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
            return true;
        }
        // qWait keeps the event loop running, so the model can populate and the view can lay out
        // between tries.
        QTest::qWait(20);
    }
    return false;
}

// Each case gets two fresh temporary folders listed as the two mounts, so drive index 0 is home
// and index 1 is other. Home holds one subfolder, video.
struct FolderDialog : ::testing::Test {
    TempDir home;
    TempDir other;
    FakeMessageService messages;
    FakeMountList mounts;

    FolderDialog() {
        // This order fixes the combo box indexes the cases use: 0 is home and 1 is other.
        mounts.entries << FakeMountList::entry(home.path()) << FakeMountList::entry(other.path());
        QDir(home.path()).mkdir(QStringLiteral("video"));
    }
};

TEST_F(FolderDialog, HasItsCaptionSizeHintAndButtons) {
    // The dialog is never shown here, so these checks cover only what construction sets up,
    // including opening the first mount's folder.
    Tqdljfm dialog(mounts, messages);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("确定路径"));
    EXPECT_EQ(dialog.size(), QSize(614, 412));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("提示：双击左上边的目录可选中目录！"));
    EXPECT_TRUE(dialog.Label1->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(dialog.Label1->styleSheet().contains(QStringLiteral("bold")));
    EXPECT_EQ(dialog.Button1->text(), QStringLiteral("新建文件夹"));
    EXPECT_EQ(dialog.BitBtn1->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog.BitBtn2->text(), QStringLiteral("返回"));
    EXPECT_EQ(dialog.DriveComboBox1->count(), 2);
    EXPECT_EQ(dialog.openFolder(), home.path());
}

TEST_F(FolderDialog, ADoubleClickedFolderIsHandedBackByOk) {
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    // show() comes first because doubleClickFolder needs visible, laid-out items to hit. The
    // double-click opens the folder, and OK then hands back the open folder.
    ASSERT_TRUE(doubleClickFolder(dialog.DirectoryListBox1, home.file(QStringLiteral("video"))));
    EXPECT_EQ(dialog.openFolder(), home.file(QStringLiteral("video")));
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialog.chosenFolder(), home.file(QStringLiteral("video")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(FolderDialog, BackHandsBackNothing) {
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(dialog.chosenFolder().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FolderDialog, ADriveRootIsHandedBackWithoutTrailingSeparator) {
    // The second mount gets a trailing slash, so OK must give back other.path() without it.
    mounts.entries[1].path = other.path() + QLatin1Char('/');
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    // Setting the index is enough to make the dialog switch drives; no click on the combo box is
    // needed.
    dialog.DriveComboBox1->setCurrentIndex(1);
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialog.chosenFolder(), other.path());
    // No message here means a writable, plain mount passes the dialog's drive checks.
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(FolderDialog, NewFolderAsksForANameAndMakesItInTheOpenFolder) {
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    // The new folder is made in whichever folder is open, so video is opened first and the result
    // is expected under it.
    dialog.openFolderAt(home.file(QStringLiteral("video")));
    QString title, label;
    // The name prompt is modal and blocks inside the click below. The answer is therefore queued
    // on a zero-delay timer that runs inside the prompt's own event loop, and the null check makes
    // the lambda do nothing if no input dialog is active.
    QTimer::singleShot(0, [&] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!input)
            return;
        title = input->windowTitle();
        label = input->labelText();
        // The exists check below expects a folder with exactly this name, space and non-ASCII
        // characters included.
        input->setTextValue(QStringLiteral("新建 2026"));
        input->accept();
    });
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(title, QStringLiteral("新建文件夹"));
    EXPECT_EQ(label, QStringLiteral("新文件夹名称："));
    EXPECT_TRUE(QDir(home.file(QStringLiteral("video/新建 2026"))).exists());
    // The new folder must also show up in the view and be selectable before OK can hand it back.
    ASSERT_TRUE(
        doubleClickFolder(dialog.DirectoryListBox1, home.file(QStringLiteral("video/新建 2026"))));
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialog.chosenFolder(), home.file(QStringLiteral("video/新建 2026")));
}

TEST_F(FolderDialog, ACancelledOrEmptyNameMakesNothing) {
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    // The first pass rejects the prompt with a name filled in; the second accepts it with an empty
    // name. Neither may create a folder or show a message.
    for (bool accept : {false, true}) {
        QTimer::singleShot(0, [accept] {
            if (auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                input->setTextValue(accept ? QString() : QStringLiteral("x"));
                accept ? input->accept() : input->reject();
            }
        });
        // The slot is called directly rather than through a click; the queued timer still answers
        // the prompt it opens.
        dialog.Button1Click();
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("video")});
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(FolderDialog, PlacesThatCannotTakeRecordingsAreRefused) {
    struct Case {
        const char* name;
        MountEntry entry;
        const char* message;
    };
    // Its subfolder gone is never created, so the unmounted case points at a path that does not
    // exist.
    TempDir readOnly;
    const std::vector<Case> cases{
        {"read-only file system", FakeMountList::entry(readOnly.path(), true),
         "光盘是只读的存储器，不能保存!"},
        {"not ready", FakeMountList::entry(readOnly.path(), false, false), "驱动器内没有磁盘!"},
        {"unmounted", FakeMountList::entry(readOnly.file(QStringLiteral("gone"))),
         "驱动器内没有磁盘!"},
        // Nobody can make a folder in /proc, not even root.
        {"write-protected removable",
         FakeMountList::entry(QStringLiteral("/proc"), false, true, true),
         "软盘不可写，请检查软盘是否写保护!"},
    };
    // Each case builds a fresh dialog on a home mount plus the refused mount, and clears the
    // recorded messages so each case sees only its own.
    for (const Case& c : cases) {
        mounts.entries = {FakeMountList::entry(home.path()), c.entry};
        messages.shown.clear();
        messages.titles.clear();
        Tqdljfm dialog(mounts, messages);
        dialog.show();
        // Picking the refused drive must show exactly one message, with the shared caption, and
        // put both the selection and the open folder back on drive 0.
        dialog.DriveComboBox1->setCurrentIndex(1);
        EXPECT_EQ(messages.shown, QStringList{QString::fromUtf8(c.message)}) << c.name;
        EXPECT_EQ(messages.titles, QStringList{kTitle}) << c.name;
        EXPECT_EQ(dialog.DriveComboBox1->currentIndex(), 0) << c.name;
        EXPECT_EQ(dialog.openFolder(), home.path()) << c.name;
    }
}

TEST_F(FolderDialog, AWritableRemovableDriveIsTakenAndItsDataFolderStays) {
    // This data folder stands for the user's own folder on the removable drive, and the dialog
    // must leave it in place.
    QDir(other.path()).mkdir(QStringLiteral("data"));
    mounts.entries[1].removable = true;
    Tqdljfm dialog(mounts, messages);
    dialog.show();
    dialog.DriveComboBox1->setCurrentIndex(1);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(dialog.openFolder(), other.path());
    EXPECT_TRUE(QDir(other.file(QStringLiteral("data"))).exists()) << "the user's folder stays";

    // With the folder removed, switching away and back again checks that looking at the drive
    // leaves no data folder behind.
    QDir(other.file(QStringLiteral("data"))).removeRecursively();
    dialog.DriveComboBox1->setCurrentIndex(0);
    dialog.DriveComboBox1->setCurrentIndex(1);
    EXPECT_FALSE(QDir(other.file(QStringLiteral("data"))).exists()) << "the probe is gone";
}

} // namespace
