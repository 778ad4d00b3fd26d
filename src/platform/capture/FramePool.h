#pragma once

#include <QImage>
#include <QSize>
#include <memory>

// Picture buffers for captured frames, used again once every holder of a
// frame has let it go. A frame passes from the capture thread to the window
// and the recording and is dropped on whichever thread is last; a fresh
// allocation per frame costs the capture thread the allocator's work and the
// page faults of memory the allocator gave back to the system in between. A
// buffer from the pool has its pages already.
//
// A buffer is handed out again only after the last QImage sharing it is gone
// (the image's cleanup gives it back), so no picture anyone holds is ever
// written. The pool keeps at most `keep` idle buffers, all of the size last
// asked for; images may outlive the pool. take() belongs to one thread (the
// capture thread); buffers come back from any thread.
class FramePool {
public:
    explicit FramePool(int keep = 4);
    ~FramePool();

    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // An RGB888 picture of `size` (rows as QImage lays them out) with
    // undefined content; null for an empty size or when memory runs out.
    QImage take(QSize size);

    // Idle buffers waiting to be used again.
    int idle() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
