#pragma once

#include <QStringList>
#include <Qt>

// What the application shell asks of playback: player state, file list, time
// display, dropped files and the main window's player keys.
// PlaybackController implements it. User-interface thread only.
class PlayerPort {
public:
    virtual ~PlayerPort() = default;
    virtual void setUp() = 0;       // the player's state at start-up
    virtual void RefreshMode() = 0; // resets the time display when nothing is open
    virtual void filesDropped(const QStringList& paths) = 0;
    // The main window's player keys (Ctrl+Left, Ctrl+Right, Ctrl+Page Up,
    // Ctrl+Page Down); true when the key was one of them.
    virtual bool handleKey(int key, Qt::KeyboardModifiers modifiers) = 0;
    // The end of the run: closes any open file with its device and the video
    // window, without a message. Nothing draws into a window of ours after it.
    virtual void shutDown() = 0;
};
