/*
 * Builds the list of places to save to from Qt's mounted-volume list. The home folder comes first,
 * then each mounted directory that isUserMount accepts and that is not listed yet. Each entry
 * takes its read-only and ready flags from QStorageInfo. It is marked removable when its mount
 * point is a media folder or the kernel's sysfs flag for its device says so.
 */
#include "platform/filesystem/MountList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
bool under(const QString& path, const QString& folder) {
    // Compares whole path parts: /mnt and /mnt/a are under /mnt, but /mntx is not.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isMediaFolder(const QString& path) {
    return under(path, QStringLiteral("/media")) || under(path, QStringLiteral("/run/media")) ||
           under(path, QStringLiteral("/mnt"));
}

// A block device the kernel calls removable (a partition asks its disk).
bool kernelSaysRemovable(const QString& device) {
    if (!device.startsWith(QStringLiteral("/dev/")))
        return false;
    // Resolves links such as the by-uuid names to the kernel's device name, for example sdb1.
    const QString name = QFileInfo(device).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return false;
    QString sysDir = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sysDir.isEmpty())
        return false;
    // A partition's sysfs folder holds a partition file and sits inside its disk's folder, which
    // carries the removable flag.
    if (QFileInfo::exists(sysDir + QStringLiteral("/partition")))
        sysDir = QFileInfo(sysDir).path();
    QFile f(sysDir + QStringLiteral("/removable"));
    // Only a first byte of '1' counts; a file that cannot be read means not removable.
    return f.open(QIODevice::ReadOnly) && f.read(1) == "1";
}

MountEntry entryFor(const QString& path, const QStorageInfo& info) {
    MountEntry e;
    e.path = path;
    e.label = path;
    e.readOnly = info.isReadOnly();
    e.ready = info.isValid() && info.isReady();
    e.removable = isMediaFolder(path) || kernelSaysRemovable(QString::fromLocal8Bit(info.device()));
    return e;
}
} // namespace

bool SystemMountList::isUserMount(const QString& rootPath, const QString& fsType) {
    static const QStringList kSystemFolders{
        QStringLiteral("/proc"), QStringLiteral("/sys"),     QStringLiteral("/dev"),
        QStringLiteral("/run"),  QStringLiteral("/boot"),    QStringLiteral("/etc"),
        QStringLiteral("/snap"), QStringLiteral("/var/lib"), QStringLiteral("/var/snap"),
        QStringLiteral("/tmp"),  QStringLiteral("/usr")};
    static const QStringList kPseudoTypes{
        QStringLiteral("proc"),        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),    QStringLiteral("devpts"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),  QStringLiteral("pstore"),
        QStringLiteral("bpf"),         QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("configfs"),
        QStringLiteral("fusectl"),     QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("nsfs"),        QStringLiteral("rpc_pipefs"),
        QStringLiteral("selinuxfs"),   QStringLiteral("squashfs"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.gvfsd-fuse")};
    // The order of the checks matters. A pseudo type is refused even under /media. A media folder
    // is accepted before the tmpfs and system-folder checks run, so /run/media/x passes although
    // /run is a system folder.
    if (kPseudoTypes.contains(fsType))
        return false;
    if (isMediaFolder(rootPath))
        return true;
    // Memory file systems are the system's own unless a user mounted one
    // under the media folders.
    if (fsType == QStringLiteral("tmpfs") || fsType == QStringLiteral("ramfs"))
        return false;
    for (const QString& f : kSystemFolders)
        if (under(rootPath, f))
            return false;
    return true;
}

QList<MountEntry> SystemMountList::mounts() const {
    QList<MountEntry> list;
    // cleanPath drops a trailing '/', so the path compares equal to the cleaned mount roots.
    const QString home = QDir::cleanPath(QDir::homePath());
    list << entryFor(home, QStorageInfo(home));
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& v : volumes) {
        const QString root = QDir::cleanPath(v.rootPath());
        // Home is already the first entry, so a mount exactly at home would only repeat it.
        if (root == home || !QFileInfo(root).isDir())
            continue;
        if (!isUserMount(root, QString::fromLatin1(v.fileSystemType())))
            continue;
        // Skips a root that is already listed, such as a place mounted over more than once.
        bool seen = false;
        for (const MountEntry& e : list)
            seen = seen || e.path == root;
        if (!seen)
            list << entryFor(root, v);
    }
    return list;
}
