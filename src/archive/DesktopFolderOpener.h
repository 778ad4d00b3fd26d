#pragma once

#include "archive/FolderOpener.h"

// Opens the folder through the desktop's URL handler (QDesktopServices),
// which shows it in the user's file manager. User-interface thread only.
class DesktopFolderOpener final : public FolderOpener {
public:
    bool openFolder(const QString& folder) override;
};
