#pragma once

#include "platform/filesystem/MountList.h"

// The mount list set by the test; put the home entry first.
class FakeMountList final : public MountList {
public:
    QList<MountEntry> mounts() const override { return entries; }

    static MountEntry entry(const QString& path, bool readOnly = false, bool ready = true,
                            bool removable = false) {
        MountEntry e;
        e.path = path;
        e.label = path;
        e.readOnly = readOnly;
        e.ready = ready;
        e.removable = removable;
        return e;
    }

    QList<MountEntry> entries;
};
