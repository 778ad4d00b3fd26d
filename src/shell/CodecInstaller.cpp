/*
 * Carries out the codec tasks behind CodecPort. It copies the codec's files from the program
 * folder into the codec folder, shows the installation folder or hands over its setup file through
 * the desktop opener, and closes the codec's status windows. Both folders are fixed at
 * construction. Every path below is built by appending to the program folder. The failures that
 * reach the user all show the same text, kNoDriverFolder, through the message service.
 */
#include "shell/CodecInstaller.h"

#include "platform/core/MessageService.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/WindowCloser.h"
#include "settings/CodecName.h"
#include "settings/TGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

namespace {
const QString kNoDriverFolder = QStringLiteral("驱动所在的路径没有找到,请您和开发商联系！");

// The path goes through QFile::encodeName, so std::filesystem gets the same local 8-bit bytes Qt
// itself would use for that file name.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
} // namespace

CodecInstaller::CodecInstaller(const TGlobal& global, MessageService& messages,
                               DesktopOpener& desktop, WindowCloser& windows, QString programFolder,
                               QString codecFolder)
    : m_global(global), m_messages(messages), m_desktop(desktop), m_windows(windows),
      m_programFolder(std::move(programFolder)), m_codecFolder(std::move(codecFolder)) {
    // The trailing slash makes plain appending work: "C:/prog" plus "xvid.ax" would give
    // "C:/progxvid.ax", while "C:/prog/" gives "C:/prog/xvid.ax".
    if (!m_programFolder.endsWith(QLatin1Char('/')))
        m_programFolder += QLatin1Char('/');
}

const QStringList& CodecInstaller::codecFiles() {
    static const QStringList files{QStringLiteral("xvid.ax"),      QStringLiteral("xvid.dll"),
                                   QStringLiteral("xvidcore.dll"), QStringLiteral("xvidvfw.dll"),
                                   QStringLiteral("MMMPEG32.DLL"), QStringLiteral("mmutil32.dll")};
    return files;
}

QString CodecInstaller::installFolder() const {
    return m_programFolder + QStringLiteral("vfw/bin");
}

QString CodecInstaller::setupFile() const {
    return installFolder() + QStringLiteral("/xvid.inf");
}

void CodecInstaller::copyCodecFiles() {
    for (const QString& name : codecFiles()) {
        const QString source = m_programFolder + name;
        // Only regular files: a pipe or device of that name would block the
        // start.
        if (!QFileInfo(source).isFile())
            continue;
        // The codec folder is only created once a source file is found, so no folder appears if
        // none of the files exists. mkpath on an existing folder succeeds.
        QDir().mkpath(m_codecFolder);
        // Into a temporary file first, then over the old copy in one step, so
        // a failed copy leaves the old one whole.
        const QString target = QDir(m_codecFolder).filePath(name);
        const QString part = target + QStringLiteral(".part");
        std::error_code ec;
        // These are the error_code overloads, so nothing throws. A failed step ends the work for
        // this file only, and the loop goes on with the next name.
        std::filesystem::copy_file(fsPath(source), fsPath(part),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec)
            std::filesystem::rename(fsPath(part), fsPath(target), ec);
        // After a failed copy or rename, the .part file is removed. ec is reused for this, and its
        // outcome is not checked.
        if (ec)
            std::filesystem::remove(fsPath(part), ec);
    }
}

void CodecInstaller::manualInstall() {
    if (QFileInfo(installFolder()).isDir())
        m_desktop.open(installFolder());
    else
        m_messages.show(kNoDriverFolder);
}

void CodecInstaller::automaticInstall() {
    // Nothing can start without the setup file; saying so beats a success
    // message for an installation that never ran.
    if (!QFileInfo(setupFile()).isFile()) {
        m_messages.show(kNoDriverFolder);
        return;
    }
    // The success message appears only when open reports true. When it reports false, nothing is
    // shown.
    if (m_desktop.open(setupFile()))
        m_messages.show(QStringLiteral("安装成功！"), MessageService::Icon::Information);
}

void CodecInstaller::closeStatusWindows() {
    // Status windows are closed only while the compression read from m_global.strgs through
    // codecOf is Xvid. With any other codec this does nothing.
    if (codecOf(m_global.strgs).codec == CodecSetting::Xvid)
        m_windows.closeWindowsTitled(QStringLiteral("Xvid Status"));
}
