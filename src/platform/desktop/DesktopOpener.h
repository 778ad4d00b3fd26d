#pragma once

#include <QString>

// Hands a file or folder to the desktop: a folder opens in the file manager,
// a file in the program the desktop associates with it. open() returns
// whether the desktop took the request (not whether that program succeeded).
// User-interface thread only.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual bool open(const QString& localPath) = 0;
};

// Through QDesktopServices::openUrl (xdg-open on a Linux desktop).
class QtDesktopOpener final : public DesktopOpener {
public:
    bool open(const QString& localPath) override;
};
