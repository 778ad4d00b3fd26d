#pragma once

#include <QString>
#include <stdexcept>

struct CapturedFrame;
struct StreamPacket;

class AviError : public std::runtime_error {
public:
    explicit AviError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Writes one AVI recording at a time: create, append frames, close.
//
// create() replaces an existing file of that name and fails (AviError) when
// the file cannot be made or the codec code is neither "msvc" (Microsoft
// Video 1) nor "Xvid" (MPEG-4 part 2 tagged XVID), taken without regard to
// case ("MSVC", "xvid"). The first appended frame
// fixes the frame size and the frame rate of the file; each frame is placed
// at its capture time, so the recording plays at the speed it was recorded.
// Frames are never dropped or reordered. close() returns when every appended
// frame is in the file and the index is written; closing with no open file
// does nothing. A recording that received no frame leaves no file.
//
// User-interface thread only; an implementation may encode on a thread of
// its own.
class AviWriter {
public:
    virtual ~AviWriter() = default;

    virtual void create(const QString& path, const QString& codec) = 0;
    virtual void append(const CapturedFrame& frame) = 0;
    // A packet of a camera's own stream, kept as it came (no re-compression),
    // at its arrival time. The writer holds the packets since the last key
    // frame, with or without an open recording, so that every recording
    // begins with a key frame and plays on its own: the first packet of a
    // recording brings along the key frame before it and the packets since
    // (which the recording before has too); before any key frame a recording
    // takes nothing. After the camera's stream changed (another connection)
    // the recording skips to the new stream's next key frame. A recording
    // holds the camera's packets or frames, never both.
    virtual void appendPacket(const StreamPacket& packet) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};
