#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A fast encoder for Microsoft Video 1 at 16 bits per pixel (RGB555, fourcc
// MSVC), the codec of "msvc" recordings.
//
// The picture is cut into 4x4 blocks, and each block is decided in one pass:
//   - skipped (the decoder keeps the block of the previous frame) when the
//     picture there is no farther from the previously *encoded* picture than
//     it was when that block was coded, give or take an allowance for camera
//     noise that the encoder measures on every frame;
//   - one colour (2 bytes) when the block is flat;
//   - two colours (6 bytes), split by brightness around the block's mean;
//   - eight colours (18 bytes: two per 2x2 quarter, each split by brightness)
//     only where the gain in picture quality pays for the 12 bytes more; a
//     block in eight colours that eight colours would not code better again
//     (noise over fine detail) is skipped.
// Modes are weighed by the squared error in 8-bit RGB plus a fixed price per
// byte, so a still scene with camera noise costs next to nothing after its
// key frame, while anything that moves is coded again.
//
// Key frames (no skipped block) come every `keyInterval` frames, starting
// with the first; any frame that happens to skip no block is a key frame too.
//
// Pictures are RGB24 (bytes R, G, B per pixel) of the size given at
// construction, which may be any positive size: the encoded frame is that
// size rounded up to multiples of 4, the added columns and rows repeating the
// picture's last column and row. The packets are what FFmpeg's msvideo1
// decoder takes with bits_per_coded_sample 16: blocks from the bottom row of
// blocks up, each block's lines from the bottom up, ending with a zero word.
//
// Not thread-safe; one encoder per stream. Sizes that are not positive or
// too large (more than 32768 in either direction) throw std::invalid_argument.
class Msvideo1Encoder {
public:
    // How many blocks of the last frame took each mode.
    struct BlockCounts {
        int skipped = 0;
        int oneColour = 0;
        int twoColour = 0;
        int eightColour = 0;
    };

    // One encoded frame. The bytes stay valid until the next encode().
    struct Packet {
        const uint8_t* data = nullptr;
        size_t size = 0;
        bool key = false;
    };

    Msvideo1Encoder(int width, int height, int keyInterval);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The size of the encoded frames: width and height rounded up to 4.
    int frameWidth() const { return m_blocksWide * 4; }
    int frameHeight() const { return m_blocksHigh * 4; }

    // Encodes the next picture: `rgb` points at its top line, `stride` bytes
    // from one line to the next.
    Packet encode(const uint8_t* rgb, ptrdiff_t stride);

    const BlockCounts& lastCounts() const { return m_counts; }

private:
    void gather(const uint8_t* rgb, ptrdiff_t stride, int bx, int by, uint8_t* out) const;
    void put16(unsigned value);
    void measureChange(const uint8_t* rgb, ptrdiff_t stride);
    bool unchanged(float skipError, float codedError, int mode) const;

    int m_width;
    int m_height;
    int m_blocksWide;
    int m_blocksHigh;
    int m_keyInterval;
    int64_t m_frame = 0;

    // The picture the decoder holds after the last frame, block by block (48
    // bytes of 8-bit RGB per block, lines from the top), and the error each
    // block had against the picture it was coded from.
    std::vector<uint8_t> m_decoded;
    std::vector<uint32_t> m_codedError;
    // This frame's error of each block against the decoded picture, and the
    // allowance for camera noise (see the .cpp) with the histogram it is
    // taken from.
    std::vector<uint32_t> m_skipError;
    std::vector<int> m_excessCounts;
    // Per block its mode (0: one colour, 1: two, 2: eight), and per mode the
    // histogram of this frame's excess and the offset measured from it.
    std::vector<uint8_t> m_mode;
    std::array<std::vector<int>, 3> m_modeCounts;
    std::array<float, 3> m_overfit = {0, 0, 0};
    std::array<int, 3> m_overfitLevel = {0, 0, 0}; // the same, whole
    float m_noise = 0;                             // the allowance for noise alone
    float m_allowance = 0; // the same, at least the floor for a scene without noise
    bool m_measured = false;

    std::vector<uint8_t> m_packet;
    uint8_t* m_out = nullptr;
    BlockCounts m_counts;
};
