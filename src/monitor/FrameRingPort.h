#pragma once

class QImage;

// What the frame handler feeds with the picture of the previous frame: the
// ring of recent frames (FrameRing implements it). User-interface thread
// only.
class FrameRingPort {
public:
    virtual ~FrameRingPort() = default;
    virtual void feed(const QImage& previousPicture) = 0;
};
