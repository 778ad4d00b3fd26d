#pragma once

#include <QString>

// Asks the top-level windows of the desktop to close. User-interface thread
// only; no call waits on another program.
class WindowCloser {
public:
    virtual ~WindowCloser() = default;
    // Sends a close request to every top-level window whose title contains
    // `text` (case-sensitive); returns how many were asked. A desktop that
    // cannot be reached asks none.
    virtual int closeWindowsTitled(const QString& text) = 0;
};
