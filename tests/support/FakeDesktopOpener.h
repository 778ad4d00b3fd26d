#pragma once

#include "platform/desktop/DesktopOpener.h"

#include <QStringList>

// Records what was handed to the desktop; `accepts` is the answer.
class FakeDesktopOpener final : public DesktopOpener {
public:
    bool open(const QString& localPath) override {
        opened << localPath;
        return accepts;
    }
    QStringList opened;
    bool accepts = true;
};
