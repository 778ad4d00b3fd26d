#pragma once

// The replay of recent frames as the main window's keys reach it (F5, F10,
// F11). FrameRing implements it. User-interface thread only.
class ReplayPort {
public:
    virtual ~ReplayPort() = default;
    virtual void startReplay() = 0; // F5
    virtual void stepBack() = 0;    // F10
    virtual void stepForward() = 0; // F11
};
