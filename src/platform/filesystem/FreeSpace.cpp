#include "platform/filesystem/FreeSpace.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <sys/statvfs.h>

std::optional<quint64> StatvfsFreeSpace::freeBytes(const QString& folder) const {
    if (folder.isEmpty())
        return std::nullopt;
    // Walk up to the nearest folder that exists: a recording folder that is
    // not made yet lives on its parent's file system.
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return std::nullopt;
        path = parent;
    }
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

std::optional<double> DriveFreeGB(const FreeSpace& space, const QString& folder) {
    const auto bytes = space.freeBytes(folder);
    if (!bytes)
        return std::nullopt;
    return double(*bytes) / 1073741824.0;
}

double roundHalfEven(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // A tie is judged with a little slack: 2.00005 * 10^4 is 20000.499999…
    // in binary, and a user reading "2.00005" expects it treated as a half.
    const double floorPart = std::floor(scaled);
    const double frac = scaled - floorPart;
    constexpr double eps = 1e-7;
    double r;
    if (std::fabs(frac - 0.5) < eps)
        r = std::fmod(floorPart, 2.0) == 0.0 ? floorPart : floorPart + 1.0;
    else
        r = std::round(scaled);
    return r / scale;
}
