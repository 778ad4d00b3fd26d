/*
 * Keeps the 45 most recent fed pictures in a fixed array and lets the replay step over them by
 * slot number. Every replay change emits changed() so that the bound widgets can mirror it.
 */
#include "motion/FrameRing.h"

FrameRing::FrameRing(QObject* parent) : QObject(parent) {}

void FrameRing::feed(const QImage& previousPicture) {
    if (FrameRingFrozen)
        return;
    // The index counts the slot written last: 44 becomes 45, slot 45 is written, and the index
    // wraps to 0 so that the next feed writes slot 1.
    ++FrameRingIndex;
    m_slots[size_t(FrameRingIndex - 1)] = previousPicture;
    if (FrameRingIndex >= kSlots)
        FrameRingIndex = 0;
}

void FrameRing::startReplay() {
    m_panelVisible = true;
    FrameRingFrozen = true;
    ReplayPos = 0;
    m_view13 = m_slots[0];
    Q_EMIT changed();
}

void FrameRing::stepBack() {
    m_view14 = QImage();
    m_view13 = QImage();
    --ReplayPos;
    m_message.clear();
    if (ReplayPos < 1) {
        m_message = QStringLiteral("到顶了！");
        Q_EMIT changed();
        return;
    }
    // Positions above 45, reached by stepping forward, show an empty picture.
    if (ReplayPos <= kSlots)
        m_view13 = m_slots[size_t(ReplayPos - 1)];
    m_view14 = m_view13;
    Q_EMIT changed();
}

void FrameRing::stepForward() {
    ++ReplayPos;
    m_view14 = QImage();
    m_view13 = QImage();
    if (ReplayPos >= 1 && ReplayPos <= kSlots)
        m_view13 = m_slots[size_t(ReplayPos - 1)];
    m_view14 = m_view13;
    if (ReplayPos > kSlots)
        m_message = QStringLiteral("到底了！");
    Q_EMIT changed();
}

void FrameRing::endReplay() {
    m_panelVisible = false;
    FrameRingFrozen = false;
    Q_EMIT changed();
}
