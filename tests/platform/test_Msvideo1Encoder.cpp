/*
 * Tests Msvideo1Encoder by decoding its packets with FFmpeg's msvideo1 decoder and comparing the
 * result with the picture that went in. Flat, gradient, noise, edge and textured test pictures are
 * built in code, and PSNR against the original sets a quality floor for each. A decoder first
 * filled with magenta shows which 4x4 blocks a delta frame leaves untouched. An encoder keeps
 * state between encode calls, so within a test the frames go in order to one encoder and one
 * decoder.
 */
#include "platform/avi/Msvideo1Encoder.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// FFmpeg's msvideo1 decoder, as players use it: 16 bits per pixel, each
// frame drawn over the previous one.
class Decoder {
public:
    // The decoder is opened at the encoder's padded frame size; setting 16 bits per coded sample
    // selects the 16-bit variant of the format.
    Decoder(int width, int height) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MSVIDEO1);
        m_context = avcodec_alloc_context3(codec);
        m_context->width = width;
        m_context->height = height;
        m_context->bits_per_coded_sample = 16;
        if (avcodec_open2(m_context, codec, nullptr) < 0)
            throw std::runtime_error("cannot open the msvideo1 decoder");
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    // Frees in the reverse order of allocation.
    ~Decoder() {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The decoded picture as RGB888, the 5-bit levels expanded as players do.
    QImage decode(const Msvideo1Encoder::Packet& packet) {
        // Releases the previous call's buffer before a new one is allocated to fit this packet.
        av_packet_unref(m_packet);
        if (av_new_packet(m_packet, static_cast<int>(packet.size)) < 0)
            throw std::runtime_error("out of memory");
        std::copy(packet.data, packet.data + packet.size, m_packet->data);
        // One packet in, one frame out; any failure yields a null QImage, which callers check with
        // isNull.
        if (avcodec_send_packet(m_context, m_packet) < 0 ||
            avcodec_receive_frame(m_context, m_frame) < 0)
            return {};
        QImage image(m_frame->width, m_frame->height, QImage::Format_RGB888);
        for (int y = 0; y < m_frame->height; ++y) {
            // Rows are addressed through linesize because the decoder's rows can be longer than
            // width times two bytes.
            const uint8_t* in = m_frame->data[0] + y * m_frame->linesize[0];
            uchar* out = image.scanLine(y);
            for (int x = 0; x < m_frame->width; ++x) {
                // Each pixel is a little-endian 16-bit word.
                const unsigned word = in[2 * x] | in[2 * x + 1] << 8;
                for (int c = 0; c < 3; ++c) {
                    // c = 0 takes bits 10 to 14 (red), c = 1 bits 5 to 9, c = 2 bits 0 to 4.
                    const unsigned level = word >> (10 - 5 * c) & 31;
                    // Copying the top bits into the low ones maps level 31 to 248 | 7 = 255 and
                    // level 1 to 8, which is why red level 1 comes back as 8.
                    out[3 * x + c] = static_cast<uchar>(level << 3 | level >> 2);
                }
            }
        }
        return image;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
};

// QImage lines can be longer than width times three bytes, so the stride goes with the pointer.
Msvideo1Encoder::Packet encode(Msvideo1Encoder& encoder, const QImage& picture) {
    return encoder.encode(picture.constBits(), picture.bytesPerLine());
}

// Sums only over the original's width and height, so a decoded picture padded to multiples of four
// is measured on the original's pixels alone; both pictures must be RGB888. Identical pictures
// give 99 dB instead of infinity; a mean squared error of 1 gives 10 log10(65025), about 48.1 dB.
double psnr(const QImage& decoded, const QImage& original) {
    double sum = 0;
    for (int y = 0; y < original.height(); ++y) {
        const uchar* a = decoded.constScanLine(y);
        const uchar* b = original.constScanLine(y);
        for (int i = 0; i < original.width() * 3; ++i) {
            const double d = a[i] - b[i];
            sum += d * d;
        }
    }
    const double mse = sum / (original.width() * original.height() * 3.0);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Deterministic for a given seed, so every run builds the same pictures; the low 8 bits of the
// state are dropped.
quint32 nextRandom(quint32& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

QImage blank(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// Red rises across the width, green down the height, blue falls from 255 towards 55; at width 160,
// x = 80 gives red 127 and blue 155.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 255 - x * 200 / width));
    return image;
}

// Mid-grey with independent noise of +-`amplitude` on every sample.
QImage noise(int width, int height, int amplitude, quint32 seed) {
    QImage image = blank(width, height, QColor(128, 120, 110));
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int i = 0; i < width * 3; ++i) {
            // Modulo 2 * amplitude + 1 minus amplitude gives offsets from -amplitude to
            // +amplitude; amplitude 10 gives 0..20 shifted to -10..10.
            const int offset = static_cast<int>(nextRandom(seed) % (2 * amplitude + 1)) - amplitude;
            line[i] = static_cast<uchar>(std::clamp(line[i] + offset, 0, 255));
        }
    }
    return image;
}

// Black and white shapes whose edges fall anywhere in a block, and a line of
// coloured text.
QImage edges(int width, int height) {
    QImage image = blank(width, height, Qt::white);
    QPainter painter(&image);
    // Bars 5 pixels wide every 11 pixels from x = 3 start at 3, 14, 25…, offsets 3, 2, 1 within
    // their 4-pixel blocks, so edges cover every position in a block.
    for (int x = 3; x < width; x += 11)
        painter.fillRect(x, 0, 5, height / 2, Qt::black);
    // Stripes 3 lines tall every 7 lines fill the lower half.
    for (int y = height / 2 + 1; y < height; y += 7)
        painter.fillRect(0, y, width, 3, QColor(20, 40, 200));
    painter.setPen(QColor(200, 30, 30));
    painter.drawText(5, height / 2 - 4, QStringLiteral("2024-05-17 14:03:21"));
    return image;
}

// A room-like scene with texture, for the moving-object cases.
QImage scene(int width, int height) {
    QImage image = gradient(width, height);
    QPainter painter(&image);
    painter.fillRect(width / 8, height / 6, width / 3, height / 3, QColor(200, 220, 235));
    painter.fillRect(width / 2, height / 8, width / 4, height / 2, QColor(90, 70, 50));
    // Painting is ended before the pixels are changed directly through scanLine.
    painter.end();
    // A fixed seed makes every call return the same scene, with texture of -6 to +6 levels on each
    // sample.
    quint32 seed = 7;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int i = 0; i < width * 3; ++i)
            line[i] = static_cast<uchar>(
                std::clamp(line[i] + static_cast<int>(nextRandom(seed) % 13) - 6, 0, 255));
    }
    return image;
}

// `picture` grown to `size` by repeating its last column and line.
QImage padded(const QImage& picture, QSize size) {
    // Built to compare against the decoded frame, whose padding should copy the picture's last
    // column and line.
    QImage out(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(
                x, y,
                picture.pixel(std::min(x, picture.width() - 1), std::min(y, picture.height() - 1)));
    return out;
}

struct PictureCase {
    const char* name;
    std::function<QImage()> make;
    double floor; // PSNR in dB of the decoded picture against the original
};

TEST(Msvideo1Encoder, DecodedPicturesStayAboveTheirFloor) {
    const PictureCase cases[] = {
        {"flat", [] { return blank(64, 48, QColor(90, 140, 200)); }, 45},
        // A one-colour block cannot take red level 1 (its word would be a
        // skip code); red is off by 8 levels.
        {"flat with red level 1", [] { return blank(64, 48, QColor(8, 140, 200)); }, 34},
        {"gradient", [] { return gradient(160, 120); }, 36},
        {"noise +-10", [] { return noise(160, 120, 10, 3); }, 30},
        {"noise +-60", [] { return noise(96, 64, 60, 5); }, 18},
        {"sharp edges", [] { return edges(160, 120); }, 33},
        {"textured scene", [] { return scene(160, 120); }, 32},
        {"odd size 157x93", [] { return edges(157, 93); }, 32},
        {"odd size 1x1", [] { return blank(1, 1, QColor(100, 200, 30)); }, 40},
        {"odd size 7x3", [] { return edges(7, 3); }, 40},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage original = c.make();
        Msvideo1Encoder encoder(original.width(), original.height(), 10);
        // The frame size rounds up to a multiple of 4: 157 gives 160, 93 gives 96, 1 gives 4.
        EXPECT_EQ(encoder.frameWidth(), (original.width() + 3) / 4 * 4);
        EXPECT_EQ(encoder.frameHeight(), (original.height() + 3) / 4 * 4);
        Decoder decoder(encoder.frameWidth(), encoder.frameHeight());
        const Msvideo1Encoder::Packet packet = encode(encoder, original);
        // An encoder's first packet must be a key frame.
        EXPECT_TRUE(packet.key);
        const QImage decoded = decoder.decode(packet);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_GE(psnr(decoded, original), c.floor);
        // The padding repeats the last column and line.
        EXPECT_GE(psnr(decoded, padded(original, decoded.size())), c.floor);
    }
}

// 64x48 pixels hold 16 x 12 = 192 blocks, and a flat picture must code every one with one colour.
TEST(Msvideo1Encoder, FlatBlocksTakeOneColourAndDetailTakesMore) {
    Msvideo1Encoder flat(64, 48, 10);
    encode(flat, blank(64, 48, QColor(90, 140, 200)));
    EXPECT_EQ(flat.lastCounts().oneColour, 16 * 12);

    Msvideo1Encoder sharp(64, 48, 10);
    encode(sharp, edges(64, 48));
    EXPECT_GT(sharp.lastCounts().twoColour, 0);

    Msvideo1Encoder noisy(64, 48, 10);
    encode(noisy, noise(64, 48, 60, 9));
    EXPECT_GT(noisy.lastCounts().eightColour, 0);
}

// Marks the blocks a frame skips: a decoder that holds a magenta picture
// (which no test picture contains) shows magenta where the frame skips.
std::vector<bool> skippedBlocks(const QImage& picture, const Msvideo1Encoder::Packet& packet) {
    // Rounded up to the encoder's padded frame size.
    const int width = (picture.width() + 3) / 4 * 4;
    const int height = (picture.height() + 3) / 4 * 4;
    Decoder decoder(width, height);
    // With an interval of 1 the marker's single frame is a key frame, so every block of the
    // decoder turns magenta before the packet under test is drawn over it.
    Msvideo1Encoder marker(width, height, 1);
    decoder.decode(encode(marker, blank(width, height, QColor(255, 0, 255))));
    const QImage shown = decoder.decode(packet);
    std::vector<bool> skipped;
    // Blocks are listed row by row, index by * blocksWide + bx, the same order as changedBlocks
    // and blockErrors use.
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < width / 4; ++bx) {
            bool magenta = true;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    magenta = magenta && shown.pixel(bx * 4 + x, by * 4 + y) == qRgb(255, 0, 255);
            skipped.push_back(magenta);
        }
    return skipped;
}

// Whether any pixel of each block differs between two pictures.
std::vector<bool> changedBlocks(const QImage& a, const QImage& b) {
    std::vector<bool> changed;
    // Blocks on the right and bottom edges compare only the pixels inside the picture; both
    // pictures must be the same size.
    for (int by = 0; by < (a.height() + 3) / 4; ++by)
        for (int bx = 0; bx < (a.width() + 3) / 4; ++bx) {
            bool differs = false;
            for (int y = by * 4; y < std::min(by * 4 + 4, a.height()); ++y)
                for (int x = bx * 4; x < std::min(bx * 4 + 4, a.width()); ++x)
                    differs = differs || a.pixel(x, y) != b.pixel(x, y);
            changed.push_back(differs);
        }
    return changed;
}

// The squared error of each block of `shown` against `picture`, over the
// picture's pixels.
std::vector<double> blockErrors(const QImage& shown, const QImage& picture) {
    std::vector<double> errors;
    // shown may be the larger, padded frame; only the picture's own pixels count.
    for (int by = 0; by < (picture.height() + 3) / 4; ++by)
        for (int bx = 0; bx < (picture.width() + 3) / 4; ++bx) {
            double sum = 0;
            for (int y = by * 4; y < std::min(by * 4 + 4, picture.height()); ++y)
                for (int x = bx * 4; x < std::min(bx * 4 + 4, picture.width()); ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double d =
                            shown.constScanLine(y)[x * 3 + c] - picture.constScanLine(y)[x * 3 + c];
                        sum += d * d;
                    }
            errors.push_back(sum);
        }
    return errors;
}

TEST(Msvideo1Encoder, AMovingObjectIsCodedAndTheStillBackgroundSkipped) {
    struct Case {
        const char* name;
        QSize size;
        QPoint start;
        QPoint step;
        QSize object;
        bool aligned; // the object covers whole blocks
    };
    const Case cases[] = {
        {"on the block grid", {160, 120}, {8, 28}, {8, 4}, {16, 12}, true},
        {"anywhere", {160, 120}, {10, 30}, {11, 3}, {14, 18}, false},
        {"anywhere, odd size", {149, 118}, {10, 30}, {11, 3}, {13, 19}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage background = scene(c.size.width(), c.size.height());
        // Frame n shows the dark object moved n steps from its start over the same background.
        const auto at = [&](int n) {
            QImage image = background.copy();
            QPainter(&image).fillRect(QRect(c.start + c.step * n, c.object), QColor(30, 25, 20));
            return image;
        };
        // An interval of 100 makes frames 1 to 11 delta frames.
        Msvideo1Encoder encoder(c.size.width(), c.size.height(), 100);
        Decoder decoder(encoder.frameWidth(), encoder.frameHeight());
        QImage previous = at(0);
        QImage shown = decoder.decode(encode(encoder, previous));
        const double keyPsnr = psnr(shown, previous);
        EXPECT_GE(keyPsnr, 28);
        for (int n = 1; n < 12; ++n) {
            SCOPED_TRACE(n);
            // At frame 6 the object stands still for a frame.
            const QImage picture = at(n == 6 ? 5 : n);
            const Msvideo1Encoder::Packet packet = encode(encoder, picture);
            EXPECT_FALSE(packet.key);
            // skippedBlocks uses a decoder of its own, so the one that tracks the shown picture is
            // left as it was.
            const std::vector<bool> skipped = skippedBlocks(picture, packet);
            const std::vector<bool> changed = changedBlocks(previous, picture);
            // Where the decoder would show a visibly wrong picture (a mean
            // error of 10 levels per sample), the block must be coded.
            const std::vector<double> wrong = blockErrors(shown, picture);
            const int blocksWide = (c.size.width() + 3) / 4;
            for (size_t b = 0; b < skipped.size(); ++b) {
                SCOPED_TRACE(testing::Message()
                             << "block " << b % blocksWide << "," << b / blocksWide);
                // An unchanged block must be skipped. A changed one must be coded when the object
                // covers whole blocks, or when leaving it would give an error above 48 * 100,
                // which is 16 pixels times 3 samples times 10 squared. A small partial change may
                // go either way.
                if (!changed[b]) {
                    EXPECT_TRUE(skipped[b]);
                } else if (c.aligned || wrong[b] > 48 * 100) {
                    EXPECT_FALSE(skipped[b]);
                }
            }
            // What the decoder actually shows becomes the reference for the next frame's error
            // check.
            shown = decoder.decode(packet);
            // The picture stays as good as the key frame was.
            EXPECT_GE(psnr(shown, picture), keyPsnr - 0.5);
            previous = picture;
        }
    }
}

TEST(Msvideo1Encoder, CameraNoiseOnAStillSceneIsSkipped) {
    struct Case {
        const char* name;
        QImage still;
        // The noise is redrawn for every frame, so no two frames match even though the scene is
        // still.
        int noise; // fresh in every frame, +- this many levels per sample
    };
    const Case cases[] = {
        {"textured scene, noise +-3", scene(160, 120), 3},
        {"textured scene, noise +-10", scene(160, 120), 10},
        // Detail that takes eight colours, which also follow much of a
        // frame's noise.
        {"fine detail, noise +-8", noise(160, 120, 60, 11), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Msvideo1Encoder encoder(160, 120, 100);
        Decoder decoder(160, 120);
        quint32 seed = 1;
        // seed is captured by reference and advances, so each call gives new noise.
        const auto noisy = [&] {
            QImage image = c.still.copy();
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                for (int i = 0; i < image.width() * 3; ++i)
                    line[i] = static_cast<uchar>(std::clamp(
                        line[i] + static_cast<int>(nextRandom(seed) % (2 * c.noise + 1)) - c.noise,
                        0, 255));
            }
            return image;
        };
        const Msvideo1Encoder::Packet key = encode(encoder, noisy());
        const size_t keySize = key.size;
        // Measured against the clean still rather than the noisy input, so delta frames must stay
        // as close to the scene as the key frame did.
        const double keyPsnr = psnr(decoder.decode(key), c.still);
        size_t deltaSize = 0;
        for (int n = 1; n < 20; ++n) {
            const Msvideo1Encoder::Packet packet = encode(encoder, noisy());
            deltaSize += packet.size;
            EXPECT_GE(psnr(decoder.decode(packet), c.still), keyPsnr - 0.5) << n;
        }
        // 19 frames of noise cost less than a fifth of the key frame.
        EXPECT_LT(deltaSize, keySize / 5);
    }
}

TEST(Msvideo1Encoder, KeyFramesComeAtTheSetInterval) {
    const QImage still = scene(64, 48);
    for (const int interval : {1, 4, 7}) {
        SCOPED_TRACE(interval);
        Msvideo1Encoder encoder(64, 48, interval);
        for (int n = 0; n < 15; ++n) {
            const Msvideo1Encoder::Packet packet = encode(encoder, still);
            // Interval 4 gives key frames at 0, 4, 8 and 12; interval 1 makes every frame a key
            // frame.
            const bool due = n % interval == 0;
            EXPECT_EQ(packet.key, due) << n;
            const std::vector<bool> skipped = skippedBlocks(still, packet);
            // A key frame draws every block; between them the still picture
            // is skipped throughout.
            EXPECT_EQ(std::count(skipped.begin(), skipped.end(), true),
                      due ? 0 : static_cast<long>(skipped.size()))
                << n;
        }
    }
}

// 1280 / 4 = 320 blocks across and 720 / 4 = 180 down, 57600 in all.
TEST(Msvideo1Encoder, LongSkipRunsAndLargePicturesDecode) {
    // 1280x720 holds 57600 blocks: skip runs of the longest length one after
    // the other, and a change in the very last block.
    const QImage still = gradient(1280, 720);
    Msvideo1Encoder encoder(1280, 720, 50);
    Decoder decoder(1280, 720);
    decoder.decode(encode(encoder, still));
    QImage changed = still.copy();
    // The black square covers exactly the block at column 319, row 0, so all other blocks are
    // unchanged.
    QPainter(&changed).fillRect(1276, 0, 4, 4, Qt::black);
    const Msvideo1Encoder::Packet packet = encode(encoder, changed);
    EXPECT_EQ(encoder.lastCounts().skipped, 57600 - 1);
    EXPECT_LT(packet.size, 200u);
    const QImage decoded = decoder.decode(packet);
    // A pixel inside the changed block must show the black.
    EXPECT_EQ(decoded.pixel(1278, 2), qRgb(0, 0, 0));
    EXPECT_GE(psnr(decoded, changed), 36);
}

// A zero width, a negative height and a width of 40000 must each make the constructor throw
// invalid_argument.
TEST(Msvideo1Encoder, UnusableSizesAreRefused) {
    for (const QSize size : {QSize(0, 10), QSize(10, -1), QSize(40000, 8)})
        EXPECT_THROW(Msvideo1Encoder(size.width(), size.height(), 10), std::invalid_argument);
}

} // namespace
