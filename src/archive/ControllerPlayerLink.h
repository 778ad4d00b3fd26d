#pragma once

#include "archive/ArchivePlayerPort.h"

class PlaybackController;

// The playback controller as the recording archive sees it. Closing the
// open file goes through the controller's own transport: a playing or
// paused file is stopped as the stop button stops it (which closes the file
// and the video window); a file that is open but stopped is closed.
// User-interface thread only; the controller must outlive the link.
class ControllerPlayerLink final : public ArchivePlayerPort {
public:
    explicit ControllerPlayerLink(PlaybackController& controller) : m_controller(controller) {}

    int currentIndex() const override;
    void setCurrentIndex(int index) override;
    bool fileOpen() const override;
    void closeFile() override;

private:
    PlaybackController& m_controller;
};
