// Which mounts the folder dialog offers.
#include "platform/filesystem/MountList.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Each case pairs a mount root with its filesystem type, and the same type can land either way
// depending on the root: tmpfs is offered at /mnt/ram but refused at /tmp, /run and /data, and
// vfat is offered under the media folders but refused at /boot/efi.
TEST(MountList, OffersTheMountsAUserSavesTo) {
    struct Case {
        const char* root;
        const char* type;
        bool offered;
    };
    const std::vector<Case> cases{
        {"/", "ext4", true},
        {"/", "overlay", true},
        {"/home", "btrfs", true},
        {"/srv/video", "xfs", true},
        {"/media/alice/USB", "vfat", true},
        {"/run/media/alice/DISK", "exfat", true},
        {"/mnt/nas", "nfs4", true},
        {"/mnt/ram", "tmpfs", true},
        {"/proc", "proc", false},
        {"/sys", "sysfs", false},
        {"/sys/fs/cgroup", "cgroup2", false},
        {"/dev", "devtmpfs", false},
        {"/dev/shm", "tmpfs", false},
        {"/run", "tmpfs", false},
        {"/run/user/1000", "tmpfs", false},
        {"/tmp", "tmpfs", false},
        {"/boot/efi", "vfat", false},
        {"/snap/core/1", "squashfs", false},
        {"/etc/hosts", "ext4", false},
        {"/data", "tmpfs", false},
    };
    // The streamed root and type name the failing case in the report.
    for (const Case& c : cases)
        EXPECT_EQ(
            SystemMountList::isUserMount(QString::fromLatin1(c.root), QString::fromLatin1(c.type)),
            c.offered)
            << c.root << " " << c.type;
}

// Reads the real mounts of the machine running the test, so it checks only what holds on any
// system: a non-empty list headed by the cleaned home path, folders that exist, nothing under
// /proc, and no path listed twice.
TEST(MountList, TheHomeFolderComesFirstAndEveryEntryIsAFolder) {
    const QList<MountEntry> list = SystemMountList().mounts();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first().path, QDir::cleanPath(QDir::homePath()));
    for (const MountEntry& e : list) {
        EXPECT_TRUE(QDir(e.path).exists()) << e.path.toStdString();
        EXPECT_FALSE(e.path.startsWith(QStringLiteral("/proc"))) << e.path.toStdString();
        // Counting equal paths across the whole list for every entry makes a duplicated path fail
        // once for each copy.
        EXPECT_EQ(std::count_if(list.begin(), list.end(),
                                [&e](const MountEntry& o) { return o.path == e.path; }),
                  1);
    }
}

} // namespace
