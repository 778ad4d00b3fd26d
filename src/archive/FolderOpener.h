#pragma once

#include <QString>

// Shows a folder in the desktop's file manager. DesktopFolderOpener is the
// real one; the result is not checked by its callers.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    virtual bool openFolder(const QString& folder) = 0;
};
