#include "platform/avi/Msvideo1Encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <emmintrin.h>

namespace {

constexpr int kPixels = 16;
constexpr int kBlockBytes = kPixels * 3;
constexpr int kMaxSide = 32768;

// The price of one byte of output, in squared 8-bit error summed over the 48
// samples of a block: a mode that costs 4 bytes more must take at least
// 4 * kBytePrice off the error to be chosen. 1536 is a mean error of 5.7
// levels per sample per byte, about the trade FFmpeg's exhaustive encoder
// makes; with it a still noisy scene comes out a little smaller than with
// FFmpeg's encoder and 1.5 to 3 dB better (bench/frame_pipeline).
constexpr uint32_t kBytePrice = 1536;

// Whether a block changed is judged by how much farther it now is from its
// decoded picture than it was when it was coded (its "excess"). Camera noise
// moves that both ways: the decoded picture was fitted to the noise of its
// frame, and a new frame has noise of its own. On a still scene the excess
// of the blocks spreads around zero with a standard deviation that grows with
// the noise; 1.48 times the median of its size estimates that spread, and
// kSpread of those deviations make the noise allowance A. The noise also
// meets the block's coding error E (what one colour, two or eight could not
// follow), which widens the spread of detailed blocks: a block counts as
// unchanged while its excess is within sqrt(A^2 + kDetail A E), and always
// within 2 levels per sample (a scene without noise).
//
// The estimate falls at once and rises by an eighth of the difference per
// frame, so that a sudden change of the whole picture (a light switched on)
// is coded rather than taken for noise.
constexpr float kSpread = 6.0f;
constexpr float kDetail = 1.8f;
constexpr float kLeastAllowance = kBlockBytes * 4;
constexpr int kExcessBin = 8;
constexpr int kExcessBins = 1024;

// A block coded with more colours follows more of its frame's noise, so a
// new frame of noise lands farther from it than its coding error says: by
// about 2k/(16-k) of the noise's energy for k colours, up to twice for eight.
// That offset is measured per mode as the median excess of the blocks of
// the mode (where there are at least this many) and taken off their excess.
constexpr size_t kLeastBlocksPerMode = 32;

// Words of the bit stream.
constexpr unsigned kSkipCode = 0x8400;
constexpr int kLongestSkip = 0x3FF;
constexpr unsigned kHighBit = 0x8000;

// The 5-bit level whose decoded value (the level with its top bits repeated
// below, as decoders expand RGB555) is nearest to each 8-bit value.
struct Levels {
    uint8_t nearest[256];
    uint8_t decoded[32];
};

constexpr Levels makeLevels() {
    Levels levels{};
    for (int q = 0; q < 32; ++q)
        levels.decoded[q] = static_cast<uint8_t>((q << 3) | (q >> 2));
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int q = 1; q < 32; ++q) {
            const int d = levels.decoded[q] - v;
            const int bestD = levels.decoded[best] - v;
            if (d * d < bestD * bestD)
                best = q;
        }
        levels.nearest[v] = static_cast<uint8_t>(best);
    }
    return levels;
}

constexpr Levels kLevels = makeLevels();

// Sums over a set of pixels of a block: count, per channel, and of the
// squares of all channels.
struct Sums {
    int n = 0;
    int s[3] = {0, 0, 0};
    int squares = 0;
};

// A colour as 5-bit levels, and the squared error of painting a set of
// pixels with it.
struct Paint {
    uint8_t level[3] = {0, 0, 0};
    uint32_t error = 0;

    unsigned word() const {
        return static_cast<unsigned>(level[0]) << 10 | static_cast<unsigned>(level[1]) << 5 |
               level[2];
    }
};

// The best single colour for a set of pixels: each channel's mean, rounded to
// the nearest level. The error follows from the sums: sum (x - v)^2 =
// sum x^2 - 2 v sum x + n v^2.
Paint paint(const Sums& sums) {
    Paint p;
    if (sums.n == 0)
        return p;
    int error = sums.squares;
    for (int c = 0; c < 3; ++c) {
        const int mean = (sums.s[c] + sums.n / 2) / sums.n;
        const uint8_t q = kLevels.nearest[mean];
        const int v = kLevels.decoded[q];
        p.level[c] = q;
        error += -2 * v * sums.s[c] + sums.n * v * v;
    }
    p.error = static_cast<uint32_t>(error);
    return p;
}

// The squared error between a block of the picture, four lines of 12 bytes
// at `stride`, and a coded block of 48 samples. Each line is loaded as 16
// bytes (so the picture and the coded blocks need 4 readable bytes after
// each line) and the last 4 are masked off: a block is measured where it
// lies, without a copy.
uint32_t distance(const uint8_t* picture, ptrdiff_t stride, const uint8_t* coded) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i twelve = _mm_setr_epi32(-1, -1, -1, 0);
    __m128i total = zero;
    for (int r = 0; r < 4; ++r, picture += stride, coded += 12) {
        const __m128i va =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(picture)), twelve);
        const __m128i vb =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coded)), twelve);
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i high =
            _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        total = _mm_add_epi32(total, _mm_madd_epi16(low, low));
        total = _mm_add_epi32(total, _mm_madd_epi16(high, high));
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(total));
}

// Pixel masks of a block have bit r*4+c for the pixel in line r (from the
// top) and column c. The decoder's flags run from the bottom line up: the
// same columns, the lines in reverse.
unsigned decoderFlags(unsigned mask) {
    return (mask & 0x000F) << 12 | (mask & 0x00F0) << 4 | (mask & 0x0F00) >> 4 |
           (mask & 0xF000) >> 12;
}

// The top-right pixel carries the flags' highest bit, which must be clear
// in a two- and an eight-colour block: its colour is always the second.
constexpr unsigned kTopRight = 1u << 3;

// The 2x2 quarters of a block in the order of the eight-colour block's
// colour pairs: bottom left, bottom right, top left, top right.
constexpr unsigned kQuarters[4] = {0x3300, 0xCC00, 0x0033, 0x00CC};

// The pixels of one block.
struct Block {
    int r[kPixels];
    int g[kPixels];
    int b[kPixels];
    int luma[kPixels];
    Sums all; // over the whole block

    explicit Block(const uint8_t* px) {
        all.n = kPixels;
        for (int p = 0; p < kPixels; ++p) {
            r[p] = px[p * 3];
            g[p] = px[p * 3 + 1];
            b[p] = px[p * 3 + 2];
            luma[p] = r[p] + 2 * g[p] + b[p];
            all.s[0] += r[p];
            all.s[1] += g[p];
            all.s[2] += b[p];
            all.squares += r[p] * r[p] + g[p] * g[p] + b[p] * b[p];
        }
    }

    Sums sums(unsigned mask) const {
        Sums s;
        for (; mask != 0; mask &= mask - 1) {
            const int p = std::countr_zero(mask);
            ++s.n;
            s.s[0] += r[p];
            s.s[1] += g[p];
            s.s[2] += b[p];
            s.squares += r[p] * r[p] + g[p] * g[p] + b[p] * b[p];
        }
        return s;
    }

    // The pixels of `area` brighter than the area's mean.
    unsigned brighter(unsigned area) const {
        int total = 0;
        int n = 0;
        for (unsigned m = area; m != 0; m &= m - 1, ++n)
            total += luma[std::countr_zero(m)];
        unsigned mask = 0;
        for (unsigned m = area; m != 0; m &= m - 1) {
            const int p = std::countr_zero(m);
            if (luma[p] * n > total)
                mask |= 1u << p;
        }
        return mask;
    }
};

// The sums over the pixels of `whole` that are not in `part`.
Sums operator-(const Sums& whole, const Sums& part) {
    Sums rest;
    rest.n = whole.n - part.n;
    for (int c = 0; c < 3; ++c)
        rest.s[c] = whole.s[c] - part.s[c];
    rest.squares = whole.squares - part.squares;
    return rest;
}

// A coded block: its words and the picture the decoder makes of it.
struct Coded {
    unsigned words[9] = {};
    int wordCount = 0;
    uint32_t error = std::numeric_limits<uint32_t>::max();
    uint32_t cost = std::numeric_limits<uint32_t>::max(); // error + bytes * price
    int mode = 0;                                         // 1, 2 or 8 colours
    uint8_t decoded[kBlockBytes] = {};
};

void paintPixels(uint8_t* decoded, unsigned mask, const Paint& paint) {
    for (int p = 0; p < kPixels; ++p)
        if (mask >> p & 1)
            for (int c = 0; c < 3; ++c)
                decoded[p * 3 + c] = kLevels.decoded[paint.level[c]];
}

Coded codeBlock(const Block& block) {
    Coded best;

    // One colour: the block's mean. A red level of 1 would make the word a
    // skip code; the nearer of 0 and 2 takes its place.
    const Sums& all = block.all;
    Paint fill = paint(all);
    if (fill.level[0] == 1) {
        const int mean = (all.s[0] + 8) / 16;
        fill.level[0] = mean < kLevels.decoded[1] ? 0 : 2;
        const int before = kLevels.decoded[1];
        const int after = kLevels.decoded[fill.level[0]];
        fill.error += static_cast<uint32_t>(-2 * after * all.s[0] + 16 * after * after +
                                            2 * before * all.s[0] - 16 * before * before);
    }
    best.mode = 1;
    best.words[0] = fill.word() | kHighBit;
    best.wordCount = 1;
    best.error = fill.error;
    best.cost = fill.error + 2 * kBytePrice;
    paintPixels(best.decoded, 0xFFFF, fill);

    // Two colours pay only when they take more than 4 bytes' price off.
    if (best.cost <= 6 * kBytePrice)
        return best;
    const unsigned bright = block.brighter(0xFFFF);
    if (bright == 0)
        return best;
    const unsigned dark = ~bright & 0xFFFF;
    const Sums brightSums = block.sums(bright);
    const Paint light = paint(brightSums);
    const Paint shade = paint(all - brightSums);
    const uint32_t twoError = light.error + shade.error;
    if (twoError + 6 * kBytePrice < best.cost) {
        // The colour of the top-right pixel goes second, its flag clear.
        const bool lightFirst = !(bright & kTopRight);
        best.mode = 2;
        best.words[0] = decoderFlags(lightFirst ? bright : dark);
        best.words[1] = (lightFirst ? light : shade).word();
        best.words[2] = (lightFirst ? shade : light).word();
        best.wordCount = 3;
        best.error = twoError;
        best.cost = twoError + 6 * kBytePrice;
        paintPixels(best.decoded, bright, light);
        paintPixels(best.decoded, dark, shade);
    }

    // Eight colours pay only when they take more than 12 bytes' price off.
    if (best.cost <= 18 * kBytePrice)
        return best;
    Coded eight;
    eight.mode = 8;
    eight.wordCount = 9;
    eight.error = 0;
    unsigned first = 0; // the pixels painted with the first colour of their pair
    for (int q = 0; q < 4; ++q) {
        const unsigned area = kQuarters[q];
        const unsigned up = block.brighter(area);
        const unsigned down = area & ~up;
        const Paint a = paint(block.sums(up));
        const Paint b = paint(block.sums(down));
        const bool upFirst = !(up & kTopRight);
        first |= upFirst ? up : down;
        eight.words[1 + q * 2] = (upFirst ? a : b).word();
        eight.words[2 + q * 2] = (upFirst ? b : a).word();
        eight.error += a.error + b.error;
        paintPixels(eight.decoded, up, a);
        paintPixels(eight.decoded, down, b);
    }
    eight.words[0] = decoderFlags(first);
    eight.words[1] |= kHighBit; // marks the block as eight-colour
    eight.cost = eight.error + 18 * kBytePrice;
    return eight.cost < best.cost ? eight : best;
}

} // namespace

Msvideo1Encoder::Msvideo1Encoder(int width, int height, int keyInterval)
    : m_width(width), m_height(height), m_blocksWide((width + 3) / 4),
      m_blocksHigh((height + 3) / 4), m_keyInterval(std::max(1, keyInterval)) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("msvideo1: unusable picture size");
    const size_t blocks = static_cast<size_t>(m_blocksWide) * static_cast<size_t>(m_blocksHigh);
    // 16 bytes of slack: the last coded block's last line is read as 16.
    m_decoded.assign(blocks * kBlockBytes + 16, 0);
    m_codedError.assign(blocks, 0);
    m_skipError.assign(blocks, 0);
    m_mode.assign(blocks, 0);
    for (auto& counts : m_modeCounts)
        counts.assign(kExcessBins, 0);
    m_excessCounts.assign(kExcessBins, 0);
    // The largest frame: every block in eight colours, and the end word.
    m_packet.resize(blocks * 18 + 2);
}

void Msvideo1Encoder::gather(const uint8_t* rgb, ptrdiff_t stride, int bx, int by,
                             uint8_t* out) const {
    const int x0 = bx * 4;
    const int y0 = by * 4;
    if (x0 + 4 <= m_width && y0 + 4 <= m_height) {
        const uint8_t* line = rgb + y0 * stride + x0 * 3;
        for (int r = 0; r < 4; ++r, line += stride)
            std::memcpy(out + r * 12, line, 12);
        return;
    }
    // A block over the right or bottom edge repeats the last column and line.
    for (int r = 0; r < 4; ++r) {
        const uint8_t* line = rgb + std::min(y0 + r, m_height - 1) * stride;
        for (int c = 0; c < 4; ++c)
            std::memcpy(out + (r * 4 + c) * 3, line + std::min(x0 + c, m_width - 1) * 3, 3);
    }
}

void Msvideo1Encoder::put16(unsigned value) {
    m_out[0] = static_cast<uint8_t>(value);
    m_out[1] = static_cast<uint8_t>(value >> 8);
    m_out += 2;
}

void Msvideo1Encoder::measureChange(const uint8_t* rgb, ptrdiff_t stride) {
    std::fill(m_excessCounts.begin(), m_excessCounts.end(), 0);
    for (auto& counts : m_modeCounts)
        std::fill(counts.begin(), counts.end(), 0);
    // A copied block, with the 4 readable bytes after its last line that the
    // distance needs.
    alignas(16) uint8_t pixels[kBlockBytes + 4] = {};
    // Blocks whose lines have 4 more bytes of the picture after them are
    // read in place; the rest (the right and bottom edges) are copied out.
    const int inPlaceWide =
        m_width * 3 < 16 ? 0 : std::min((m_width * 3 - 16) / 12 + 1, m_blocksWide);
    const int inPlaceHigh = m_height / 4;
    size_t index = 0;
    for (int by = 0; by < m_blocksHigh; ++by)
        for (int bx = 0; bx < m_blocksWide; ++bx, ++index) {
            const uint8_t* coded = m_decoded.data() + index * kBlockBytes;
            uint32_t error;
            // The next line of blocks is fetched into the cache while this
            // one is measured: the picture was made on another core, and the
            // processor's own prefetching does not follow four lines at once
            // (in the running program this pass took a third longer without).
            if (bx % 4 == 0 && by + 1 < inPlaceHigh)
                for (int r = 0; r < 4; ++r)
                    _mm_prefetch(
                        reinterpret_cast<const char*>(rgb + (by * 4 + 4 + r) * stride + bx * 12),
                        _MM_HINT_T0);
            if (bx < inPlaceWide && by < inPlaceHigh) {
                error = distance(rgb + by * 4 * stride + bx * 12, stride, coded);
            } else {
                gather(rgb, stride, bx, by, pixels);
                error = distance(pixels, 12, coded);
            }
            m_skipError[index] = error;
            const size_t mode = m_mode[index];
            const int excess = static_cast<int>(error) - static_cast<int>(m_codedError[index]);
            const int spread = std::abs(excess - m_overfitLevel[mode]);
            ++m_excessCounts[static_cast<size_t>(std::min(spread / kExcessBin, kExcessBins - 1))];
            const int shifted =
                std::clamp(excess / kExcessBin + kExcessBins / 2, 0, kExcessBins - 1);
            ++m_modeCounts[mode][static_cast<size_t>(shifted)];
        }

    // The median of a histogram: the lower edge of the bin that holds it,
    // so that a scene without noise measures none.
    const auto median = [](const std::vector<int>& counts, size_t total) {
        size_t seen = 0;
        size_t bin = 0;
        while ((seen += static_cast<size_t>(counts[bin])) * 2 < total && bin + 1 < counts.size())
            ++bin;
        return static_cast<float>(bin) * kExcessBin;
    };
    // Falls at once, rises by an eighth.
    const auto follow = [this](float& estimate, float measured) {
        if (!m_measured || measured < estimate)
            estimate = measured;
        else
            estimate += (measured - estimate) / 8;
    };
    follow(m_noise, kSpread * 1.48f * median(m_excessCounts, index));
    m_allowance = std::max(kLeastAllowance, m_noise);
    for (size_t mode = 0; mode < m_modeCounts.size(); ++mode) {
        size_t blocks = 0;
        for (const int n : m_modeCounts[mode])
            blocks += static_cast<size_t>(n);
        if (blocks >= kLeastBlocksPerMode)
            follow(m_overfit[mode],
                   std::max(0.0f, median(m_modeCounts[mode], blocks) -
                                      static_cast<float>(kExcessBins / 2 * kExcessBin)));
        m_overfitLevel[mode] = static_cast<int>(m_overfit[mode]);
    }
    m_measured = true;
}

bool Msvideo1Encoder::unchanged(float skipError, float codedError, int mode) const {
    const float excess = skipError - codedError - m_overfit[static_cast<size_t>(mode)];
    return excess <= m_allowance ||
           excess * excess <= m_allowance * m_allowance + kDetail * m_noise * codedError;
}

Msvideo1Encoder::Packet Msvideo1Encoder::encode(const uint8_t* rgb, ptrdiff_t stride) {
    const bool keyDue = m_frame % m_keyInterval == 0;
    // Once a picture has been coded, every frame but a key frame measures
    // the change against it.
    if (m_frame > 0 && !keyDue)
        measureChange(rgb, stride);

    m_out = m_packet.data();
    m_counts = {};
    int skips = 0;
    const auto flushSkips = [&] {
        if (skips > 0)
            put16(kSkipCode | static_cast<unsigned>(skips));
        skips = 0;
    };

    alignas(16) uint8_t pixels[kBlockBytes];
    for (int by = m_blocksHigh - 1; by >= 0; --by) {
        for (int bx = 0; bx < m_blocksWide; ++bx) {
            const size_t index = static_cast<size_t>(by) * static_cast<size_t>(m_blocksWide) +
                                 static_cast<size_t>(bx);
            const float skipError = static_cast<float>(m_skipError[index]);
            const float codedError = static_cast<float>(m_codedError[index]);
            if (!keyDue && unchanged(skipError, codedError, m_mode[index])) {
                // The picture came nearer to the decoded block than it was
                // when the block was coded (what covered part of it has gone
                // again): the nearer picture is the measure from now on.
                if (skipError + m_allowance < codedError)
                    m_codedError[index] = m_skipError[index];
                ++m_counts.skipped;
                if (++skips == kLongestSkip)
                    flushSkips();
                continue;
            }
            gather(rgb, stride, bx, by, pixels);
            const Coded coded = codeBlock(Block(pixels));
            if (!keyDue && coded.mode == 8 && m_mode[index] == 2 &&
                static_cast<float>(m_skipError[index]) <= static_cast<float>(coded.cost)) {
                // A detailed block that eight colours followed before and
                // would follow no better now: the decoded one is as good.
                ++m_counts.skipped;
                if (++skips == kLongestSkip)
                    flushSkips();
                continue;
            }
            flushSkips();
            for (int w = 0; w < coded.wordCount; ++w)
                put16(coded.words[w]);
            std::memcpy(m_decoded.data() + index * kBlockBytes, coded.decoded, kBlockBytes);
            m_codedError[index] = coded.error;
            switch (coded.mode) {
            case 1:
                ++m_counts.oneColour;
                m_mode[index] = 0;
                break;
            case 2:
                ++m_counts.twoColour;
                m_mode[index] = 1;
                break;
            default:
                ++m_counts.eightColour;
                m_mode[index] = 2;
                break;
            }
        }
    }
    flushSkips();
    put16(0); // the end of the frame

    ++m_frame;
    Packet packet;
    packet.data = m_packet.data();
    packet.size = static_cast<size_t>(m_out - m_packet.data());
    packet.key = m_counts.skipped == 0;
    return packet;
}
