#pragma once

#include "platform/profile/Autostart.h"

#include <QStringList>

// The start-up entry in memory. `failWrites` makes enable() and disable()
// fail without changing anything.
class FakeAutostart final : public Autostart {
public:
    bool enable(const QString& programFile) override {
        calls << QStringLiteral("enable ") + programFile;
        if (failWrites)
            return false;
        entry = programFile;
        return true;
    }
    bool disable() override {
        calls << QStringLiteral("disable");
        if (failWrites)
            return false;
        entry.clear();
        return true;
    }

    QString entry; // the program file of the entry; empty when there is none
    QStringList calls;
    bool failWrites = false;
};
