#pragma once

#include "platform/desktop/WindowCloser.h"

#include <QStringList>

// Records the titles asked for; answers `closes`.
class FakeWindowCloser final : public WindowCloser {
public:
    int closeWindowsTitled(const QString& text) override {
        asked << text;
        return closes;
    }
    QStringList asked;
    int closes = 0;
};
