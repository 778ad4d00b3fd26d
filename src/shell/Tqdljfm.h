#pragma once

#include "platform/filesystem/MountList.h"

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;
class MessageService;

// The folder dialog "确定路径": a drive box of the places a user saves to, the
// folder tree of the chosen one, the files of the open folder, "新建文件夹",
// "确定" and "返回". A double-click opens a folder; "确定" hands back the open
// folder (without a trailing '/', except "/" itself), "返回" nothing.
//
// A drive that cannot take recordings is refused with a message titled
// "软件提示" and the box goes back to the home folder: a read-only file
// system, a removable one where no folder can be made, one that is not
// mounted or not ready. The program's current directory is left alone: a
// relative name for a new folder is taken inside the open folder.
// User-interface thread only; made for one use and shown modally.
class Tqdljfm final : public QDialog {
    Q_OBJECT
public:
    Tqdljfm(const MountList& mounts, MessageService& messages, QWidget* parent = nullptr);

    // The folder handed back by "确定"; empty when nothing was chosen.
    QString chosenFolder() const { return m_chosen; }
    QString openFolder() const { return m_open; }
    // Opens a folder as a double-click on it does.
    void openFolderAt(const QString& path);

    void DriveComboBox1Change(int index);
    void DirectoryListBox1DblClick(const QModelIndex& index);
    void Button1Click(); // "新建文件夹"
    void BitBtn1Click(); // "确定"
    void BitBtn2Click(); // "返回"

    QComboBox* DriveComboBox1 = nullptr;
    QTreeView* DirectoryListBox1 = nullptr;
    QListView* FileListBox1 = nullptr;
    QLabel* Label1 = nullptr;   // the hint
    QLabel* DirLabel = nullptr; // the open folder
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDrive(const QString& path);
    void fallBackToHome(const QString& message);
    static bool canMakeFolderIn(const QString& path);

    MessageService& m_messages;
    QList<MountEntry> m_drives;
    QFileSystemModel* m_dirModel = nullptr;
    QFileSystemModel* m_fileModel = nullptr;
    QString m_open;
    QString m_chosen;
};
