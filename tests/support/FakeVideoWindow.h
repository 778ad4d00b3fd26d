#pragma once

#include "player/PlaybackController.h"

#include <QSize>
#include <QString>
#include <functional>

// The video window as the playback controller sees it, without a window:
// a presented video shows it, and closing a shown window tells the
// controller, as the real one does. The picture window is always 77.
class FakeVideoWindow final : public VideoWindowPort {
public:
    bool isShown() const override { return shown; }
    void closeWindow() override {
        shown = false;
        ++closes;
        if (onClose)
            onClose();
        if (controller)
            controller->displayWindowClosed();
    }
    quintptr pictureWindow(const QString&) override { return 77; }
    void presentVideo(QSize n, const QString& t) override {
        native = n;
        title = t;
        shown = true;
    }

    PlaybackController* controller = nullptr;
    std::function<void()> onClose; // runs as the window closes
    bool shown = false;
    int closes = 0;
    QSize native;
    QString title;
};
