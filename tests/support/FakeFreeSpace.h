#pragma once

#include "platform/filesystem/FreeSpace.h"

#include <QStringList>

// Free space set by the test; nullopt stands for a file system that cannot be
// measured. Remembers the folders asked about.
class FakeFreeSpace final : public FreeSpace {
public:
    std::optional<quint64> freeBytes(const QString& folder) const override {
        asked << folder;
        return bytes;
    }
    void setGB(double gb) { bytes = quint64(gb * 1073741824.0); }

    std::optional<quint64> bytes;
    mutable QStringList asked;
};
