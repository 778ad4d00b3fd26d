#include "platform/capture/FramePool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Rows of a picture start 4-byte aligned, as QImage lays out its own; the
// buffer starts on a cache line and has a line of slack after the last row
// for readers that load a few bytes past a row's end.
constexpr size_t kAlignment = 64;

int rowBytes(int width) {
    return (width * 3 + 3) & ~3;
}

} // namespace

struct FramePool::State {
    std::mutex mutex;
    std::vector<void*> idle;
    size_t bytes = 0; // of every idle buffer
    size_t keep = 0;

    ~State() {
        for (void* buffer : idle)
            std::free(buffer);
    }
};

namespace {

// What a picture's cleanup needs: its buffer and the pool to give it back to.
struct Loan {
    std::shared_ptr<void> state; // FramePool::State, kept alive by its loans
    void* buffer = nullptr;
    size_t bytes = 0;
};

} // namespace

FramePool::FramePool(int keep) : m_state(std::make_shared<State>()) {
    m_state->keep = size_t(std::max(0, keep));
}

FramePool::~FramePool() = default;

QImage FramePool::take(QSize size) {
    if (size.isEmpty())
        return {};
    const int bpl = rowBytes(size.width());
    const size_t used = size_t(bpl) * size_t(size.height());
    const size_t bytes = (used + kAlignment + kAlignment - 1) / kAlignment * kAlignment;

    void* buffer = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->bytes != bytes) {
            // A new size: the idle buffers of the old one are of no more use.
            for (void* old : m_state->idle)
                std::free(old);
            m_state->idle.clear();
            m_state->bytes = bytes;
        }
        if (!m_state->idle.empty()) {
            buffer = m_state->idle.back();
            m_state->idle.pop_back();
        }
    }
    if (!buffer)
        buffer = std::aligned_alloc(kAlignment, bytes);
    if (!buffer)
        return {};

    auto* loan = new Loan{m_state, buffer, bytes};
    const auto giveBack = [](void* info) {
        auto* returned = static_cast<Loan*>(info);
        auto* state = static_cast<State*>(returned->state.get());
        {
            std::lock_guard lock(state->mutex);
            if (returned->bytes == state->bytes && state->idle.size() < state->keep) {
                state->idle.push_back(returned->buffer);
                returned->buffer = nullptr;
            }
        }
        std::free(returned->buffer);
        delete returned;
    };
    QImage image(static_cast<uchar*>(buffer), size.width(), size.height(), bpl,
                 QImage::Format_RGB888, giveBack, loan);
    if (image.isNull())
        giveBack(loan);
    return image;
}

int FramePool::idle() const {
    std::lock_guard lock(m_state->mutex);
    return int(m_state->idle.size());
}
