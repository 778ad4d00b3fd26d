/*
 * Passes a local path to the desktop as a file URL.
 */
#include "platform/desktop/DesktopOpener.h"

#include <QDesktopServices>
#include <QUrl>

bool QtDesktopOpener::open(const QString& localPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(localPath));
}
