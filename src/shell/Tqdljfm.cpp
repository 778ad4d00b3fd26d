/*
 * Builds a modal folder picker over a mount list. The drive box roots a folder tree, a
 * double-click in the tree makes a folder the open one, and the file list and label follow it.
 * m_open holds the open folder, cleaned each time it is set, and "确定" copies it into m_chosen
 * before accepting. Choosing a drive runs checks first; a refused drive shows an error through
 * MessageService and resets the box to its first entry.
 */
#include "shell/Tqdljfm.h"

#include "platform/core/MessageService.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kTitle = QStringLiteral("软件提示");

// Makes the path absolute against the process's current directory, then drops "." and ".." parts
// and any trailing '/', except for "/" itself: "/media/usb/./photos/" becomes "/media/usb/photos".
QString cleanFolder(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}
} // namespace

Tqdljfm::Tqdljfm(const MountList& mounts, MessageService& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_drives(mounts.mounts()) {
    setObjectName(QStringLiteral("qdljfm"));
    setWindowTitle(QStringLiteral("确定路径"));
    setFixedSize(614, 412);

    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    // The items go in before the signals are connected, so the change signal raised by adding the
    // first item reaches no handler.
    for (const MountEntry& d : m_drives)
        DriveComboBox1->addItem(d.label);

    m_dirModel = new QFileSystemModel(this);
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_dirModel->setReadOnly(true);
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setModel(m_dirModel);
    // Column 0 holds the name; the size, type and date columns are hidden so the tree reads as a
    // plain folder list.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        DirectoryListBox1->hideColumn(c);
    DirectoryListBox1->setHeaderHidden(true);

    m_fileModel = new QFileSystemModel(this);
    m_fileModel->setFilter(QDir::Files | QDir::Hidden);
    m_fileModel->setReadOnly(true);
    FileListBox1 = new QListView(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setModel(m_fileModel);

    DirLabel = new QLabel(this);
    DirLabel->setObjectName(QStringLiteral("DirLabel"));
    Label1 = new QLabel(QStringLiteral("提示：双击左上边的目录可选中目录！"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    Button1 = new QPushButton(QStringLiteral("新建文件夹"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("返回"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // With autoDefault off, no button becomes the dialog's default when it takes focus, so Enter
    // presses none of them.
    for (QPushButton* b : {Button1, BitBtn1, BitBtn2})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(DriveComboBox1, 0, 0);
    grid->addWidget(DirLabel, 0, 1);
    grid->addWidget(DirectoryListBox1, 1, 0);
    grid->addWidget(FileListBox1, 1, 1);
    grid->addWidget(Label1, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, &Tqdljfm::DriveComboBox1Change);
    connect(DirectoryListBox1, &QTreeView::doubleClicked, this,
            &Tqdljfm::DirectoryListBox1DblClick);
    connect(Button1, &QPushButton::clicked, this, &Tqdljfm::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tqdljfm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tqdljfm::BitBtn2Click);

    // The first entry is opened directly, without the drive checks of DriveComboBox1Change. With
    // no entries nothing is opened and m_open stays empty.
    if (!m_drives.isEmpty())
        showDrive(m_drives.first().path);
}

void Tqdljfm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Cleared on every showing, so a dialog shown again does not hand back the folder from an
    // earlier "确定".
    m_chosen.clear();
    // Centres the whole frame, title bar included, on the available area of the dialog's screen,
    // or of the primary screen.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void Tqdljfm::showDrive(const QString& path) {
    const QString root = cleanFolder(path);
    // setRootPath makes the model load and watch the drive; the tree's root index then hides
    // everything above it.
    m_dirModel->setRootPath(root);
    DirectoryListBox1->setRootIndex(m_dirModel->index(root));
    openFolderAt(root);
}

void Tqdljfm::openFolderAt(const QString& path) {
    m_open = cleanFolder(path);
    m_fileModel->setRootPath(m_open);
    FileListBox1->setRootIndex(m_fileModel->index(m_open));
    DirLabel->setText(m_open);
    // The tree selects and expands the folder only when the model finds it. The file list and
    // label follow either way.
    const QModelIndex index = m_dirModel->index(m_open);
    if (index.isValid()) {
        DirectoryListBox1->setCurrentIndex(index);
        DirectoryListBox1->expand(index);
    }
}

void Tqdljfm::fallBackToHome(const QString& message) {
    m_messages.show(message, MessageService::Icon::Error, kTitle);
    // With no drives the message is all that happens.
    if (m_drives.isEmpty())
        return;
    {
        // The blocker keeps setCurrentIndex(0) from running DriveComboBox1Change again, so the
        // first entry is shown without its checks and no second message can follow.
        const QSignalBlocker block(DriveComboBox1);
        DriveComboBox1->setCurrentIndex(0);
    }
    showDrive(m_drives.first().path);
}

bool Tqdljfm::canMakeFolderIn(const QString& path) {
    // Make "data" and take it away again; a "data" that is already there is
    // the user's and stays.
    const QByteArray probe = QFile::encodeName(path + QStringLiteral("/data"));
    // Success proves a new entry can be made, and the probe is removed at once. EEXIST means an
    // existing "data" was met, which also counts as writable. Any other errno returns false.
    if (::mkdir(probe.constData(), 0755) == 0) {
        ::rmdir(probe.constData());
        return true;
    }
    return errno == EEXIST;
}

void Tqdljfm::DriveComboBox1Change(int index) {
    // An index of -1 (an emptied box) or one past the list does nothing.
    if (index < 0 || index >= m_drives.size())
        return;
    const MountEntry& d = m_drives[index];
    // The checks run in this order, and only the first that fails gives its message. The folder
    // probe runs only for removable drives.
    if (!d.ready || !QFileInfo(d.path).isDir())
        fallBackToHome(QStringLiteral("驱动器内没有磁盘!"));
    else if (d.readOnly)
        fallBackToHome(QStringLiteral("光盘是只读的存储器，不能保存!"));
    else if (d.removable && !canMakeFolderIn(d.path))
        fallBackToHome(QStringLiteral("软盘不可写，请检查软盘是否写保护!"));
    else
        showDrive(d.path);
}

void Tqdljfm::DirectoryListBox1DblClick(const QModelIndex& index) {
    if (index.isValid())
        openFolderAt(m_dirModel->filePath(index));
}

void Tqdljfm::Button1Click() {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("新建文件夹"), QStringLiteral("新文件夹名称："),
                              QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // Failures are not reported: the tree simply shows no new folder.
    QDir(m_open).mkdir(name);
}

void Tqdljfm::BitBtn1Click() {
    // When no drive was ever opened, m_open is empty and "确定" hands back nothing.
    m_chosen = m_open;
    accept();
}

void Tqdljfm::BitBtn2Click() {
    m_chosen.clear();
    reject();
}
