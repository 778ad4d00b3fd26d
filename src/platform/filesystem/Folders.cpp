/*
 * Small helpers for the program folder. recreateFolder removes the folder and then calls
 * makeFolder, so it keeps the one-level rule.
 */
#include "platform/filesystem/Folders.h"

#include <QDir>
#include <QFileInfo>

QString programFolderOf(const QString& programFilePath) {
    QString folder = QFileInfo(programFilePath).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool makeFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    QDir dir;
    if (dir.exists(path))
        return true;
    // Uses mkdir rather than mkpath, so a missing parent makes this fail.
    return dir.mkdir(path);
}

void recreateFolder(const QString& path) {
    if (path.isEmpty())
        return;
    QDir dir(path);
    if (dir.exists())
        dir.removeRecursively();
    makeFolder(path);
}
