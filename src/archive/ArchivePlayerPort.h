#pragma once

// What the recording archive needs of the player: the index of its current
// entry in the play list, which the archive keeps pointing at the same
// entry while it removes others, and closing the file it has open before
// that file is deleted. ControllerPlayerLink is the real one, over the
// playback controller. User-interface thread only.
class ArchivePlayerPort {
public:
    virtual ~ArchivePlayerPort() = default;
    // -1 when there is no current entry.
    virtual int currentIndex() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    // Whether a file is open, and it is then the current entry's.
    virtual bool fileOpen() const = 0;
    // Stops playing and closes the open file (and its video window).
    virtual void closeFile() = 0;
};
