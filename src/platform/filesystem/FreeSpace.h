#pragma once

#include <QString>
#include <optional>

// Free space of the file system that holds a folder: the seam behind the
// settings page's free-space field and the disk housekeeping. A folder that
// does not exist yet is measured at its nearest existing parent. nullopt when
// the space cannot be measured; callers never treat that as a full disk.
class FreeSpace {
public:
    virtual ~FreeSpace() = default;
    virtual std::optional<quint64> freeBytes(const QString& folder) const = 0;
};

// statvfs of the folder's file system: the blocks available to an ordinary
// user (f_bavail), as a file manager shows them.
class StatvfsFreeSpace final : public FreeSpace {
public:
    std::optional<quint64> freeBytes(const QString& folder) const override;
};

// Free space in units of 1073741824 bytes; nullopt when it cannot be measured.
std::optional<double> DriveFreeGB(const FreeSpace& space, const QString& folder);

// value rounded to `decimals` places, a half going to the even neighbour
// (2.00005 → 2.0000, 2.00015 → 2.0002 at four places).
double roundHalfEven(double value, int decimals);
