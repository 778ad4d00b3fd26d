#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

struct AVCodecParameters;

// The encoding of recorded frames, shared by the AVI writer and the frame
// pipeline benchmark so that both measure the same work: colour conversion
// and encoding of RGB24 pictures into packets for the AVI muxer. Internal to
// the recording code.
//
// "msvc" goes through our own msvideo1 encoder (Msvideo1Encoder), straight
// from RGB24. "Xvid" is FFmpeg's mpeg4 encoder tagged XVID, fed YUV 4:2:0
// that libyuv converts from RGB24. Either takes pictures of any positive
// size: the stream's size is rounded up to what the codec takes (multiples
// of 4 for msvideo1, even for MPEG-4), the added columns and lines repeating
// the picture's last column and line.
//
// One thread at a time (the writer thread). Failures throw
// RecordingEncoderError with a text that says what failed.

enum class RecordingCodec { Msvideo1, Xvid };

// The frame rate of a recording whose camera does not say.
inline constexpr int kDefaultRecordingRate = 25;

class RecordingEncoderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One encoded frame, valid during the call that hands it over.
struct RecordingPacket {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t pts = 0; // in frames
    bool key = false;
};

class RecordingEncoder {
public:
    using PacketSink = std::function<void(const RecordingPacket&)>;

    struct Settings {
        RecordingCodec codec = RecordingCodec::Msvideo1;
        int width = 0; // of the pictures
        int height = 0;
        int rate = kDefaultRecordingRate; // frames per second; the time base is one frame
        int keyInterval = 250;            // a key frame every this many frames
    };

    // Whether the codec can be encoded here (FFmpeg may be built without
    // mpeg4); says so before anything is opened.
    static bool available(RecordingCodec codec);
    static std::unique_ptr<RecordingEncoder> open(const Settings& settings);

    virtual ~RecordingEncoder() = default;

    // The stream parameters the muxer writes: codec, tag, size, bits.
    virtual void describe(AVCodecParameters* parameters) const = 0;
    // Encodes one RGB24 picture (bytes R, G, B) of the opened size, `stride`
    // bytes from line to line, shown at `pts`; hands every packet that is
    // ready to `sink`, which may throw to stop.
    virtual void encode(const uint8_t* rgb, ptrdiff_t stride, int64_t pts,
                        const PacketSink& sink) = 0;
    // Hands over the packets the encoder still holds.
    virtual void finish(const PacketSink& sink) = 0;
};
