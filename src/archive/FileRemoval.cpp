#include "archive/FileRemoval.h"

#include <QFile>
#include <QFileInfo>

void ClearFileAttributes(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    // The "user" bits tell what the running user may do (root may do
    // anything); setting them would set the owner's bits, so they are left
    // out.
    const QFile::Permissions now =
        QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    if (!(now & QFile::WriteOwner))
        QFile::setPermissions(path, now | QFile::WriteOwner);
}

bool deleteFile(const QString& path) {
    const QFileInfo info(path);
    // Only regular files: a folder or a device in the place of a recording
    // is never removed.
    if (!info.isFile())
        return false;
    return QFile::remove(path) || !QFileInfo::exists(path);
}
