#pragma once

#include <QList>
#include <QString>

// One place a user may save recordings to: the home folder or a mounted file
// system.
struct MountEntry {
    QString path;  // the home folder or the mount point, without trailing '/'
    QString label; // what the drive box shows
    bool readOnly = false;
    bool ready = true; // mounted and readable
    bool removable = false;
};

// The mounted file systems a user would save to. The first entry is always
// the home folder, the place to fall back to when another one cannot be used.
class MountList {
public:
    virtual ~MountList() = default;
    virtual QList<MountEntry> mounts() const = 0;
};

// The system's mount table: the home folder, then "/", /media/*, /run/media/*,
// /mnt/* and the other mounts of real file systems; not /proc, /sys, /dev,
// /run, /boot and the like, and no memory file system of the system's own
// (a tmpfs is listed only under /media, /run/media and /mnt).
class SystemMountList final : public MountList {
public:
    QList<MountEntry> mounts() const override;

    // Whether a mount at `rootPath` of type `fsType` is one a user saves to.
    static bool isUserMount(const QString& rootPath, const QString& fsType);
};
