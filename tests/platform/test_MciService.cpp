/*
 * Runs the media service against real files it builds with FFmpeg's libraries: MPEG-4 AVIs, a
 * recording copied before its trailer was written, a stereo WAV, MP3s with and without an ID3v1
 * tag, and a text file under a video extension. The files are made once, on the first call of
 * files(), and shared by every test. Each MciServiceTest gets its own service with null video and
 * audio outputs and drives it only through command strings, checking codes and reply texts for
 * modes, lengths and positions in milliseconds and frames, seeks, audio settings and errors.
 * Further tests cover cutting replies to short buffers, the error texts, options read from the
 * environment, and repeated playback into the root window of an Xvfb server while checking that
 * the process's descriptors still refer to the same files.
 */
#include "platform/media/MciService.h"
#include "support/MciReply.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace {

// Upper bound for each polling wait, in milliseconds.
constexpr int kWaitMs = 10000;

// Encodes every frame the encoder gives back into the file.
void drainPackets(AVCodecContext* encoder, AVFormatContext* format, AVStream* stream,
                  AVPacket* packet) {
    // Packets are taken until the encoder has none left and rescaled from the encoder's time base
    // to the stream's, since avformat_write_header may change the stream's time base.
    while (avcodec_receive_packet(encoder, packet) == 0) {
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        av_interleaved_write_frame(format, packet);
    }
}

// Opens the output and its one stream for `encoder`, with `title` in the
// file's metadata when given; false on failure.
bool startOutput(const QString& path, const char* muxer, AVCodecContext* encoder,
                 AVFormatContext*& format, AVStream*& stream, AVDictionary** muxerOptions,
                 const char* title = nullptr) {
    // encodeName gives the path in the local file-name encoding FFmpeg opens.
    const QByteArray file = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&format, nullptr, muxer, file.constData()) < 0)
        return false;
    if (title)
        av_dict_set(&format->metadata, "title", title, 0);
    stream = avformat_new_stream(format, nullptr);
    // The parameters come from an encoder that is already open, as both callers open it first in
    // their && chains.
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return false;
    stream->time_base = encoder->time_base;
    return avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 &&
           avformat_write_header(format, muxerOptions) >= 0;
}

void finishOutput(AVFormatContext* format) {
    // pb is null when avio_open failed, and then no trailer is written; the context is freed
    // either way.
    if (format->pb) {
        av_write_trailer(format);
        avio_closep(&format->pb);
    }
    avformat_free_context(format);
}

// An MPEG-4 AVI of `frames` frames of 64 x 48 at `rate` frames a second.
// With `leftOpen`, the file as it stands before its trailer is also copied
// there: what a recorder killed while writing leaves (no index, no length
// in the headers).
bool writeVideo(const QString& path, int frames, int rate = 10, const QString& leftOpen = {}) {
    // Time base 1/rate, so a frame's pts is its index; gop_size 5 keeps key frames at most 5
    // frames apart.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 64;
    encoder->height = 48;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, rate};
    encoder->framerate = AVRational{rate, 1};
    encoder->gop_size = 5;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    // avcodec_open2 runs first, and startOutput only if it succeeded.
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
              startOutput(path, "avi", encoder, format, stream, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (int i = 0; ok && i < frames; ++i) {
        frame->width = 64;
        frame->height = 48;
        frame->format = AV_PIX_FMT_YUV420P;
        // Each frame gets fresh buffers, as av_frame_unref dropped the reference from the last
        // round.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok)
            break;
        for (int y = 0; y < 48; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], 16 + (i * 11 + y) % 200, 64);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < 24; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, 32);
        frame->pts = i;
        ok = avcodec_send_frame(encoder, frame) >= 0;
        av_frame_unref(frame);
        drainPackets(encoder, format, stream, packet);
    }
    if (ok) {
        // A null frame flushes the encoder, so its delayed packets are drained too.
        avcodec_send_frame(encoder, nullptr);
        drainPackets(encoder, format, stream, packet);
    }
    if (ok && !leftOpen.isEmpty()) {
        // Buffered packets reach the file before it is copied, and the copy is taken before
        // finishOutput writes the trailer with its index.
        avio_flush(format->pb);
        ok = QFile::copy(path, leftOpen);
    }
    // format stays null if the output context could not be allocated.
    if (format)
        finishOutput(format);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    return ok;
}

// An MP3 of a 440 Hz tone; with `title`, libavformat appends an ID3v1 tag.
bool writeMp3(const QString& path, double seconds, const char* title) {
    // Without the LAME encoder in this FFmpeg build no MP3 is made, and files() reports the
    // failure.
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec)
        return false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->sample_rate = 22050;
    // Planar 16-bit with one channel, so data[0] holds every sample of a frame.
    encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
    encoder->bit_rate = 32000;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->time_base = AVRational{1, encoder->sample_rate};
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVDictionary* options = nullptr;
    // write_id3v1 asks the mp3 muxer for the tag, which takes its title from the metadata
    // startOutput sets.
    if (title)
        av_dict_set(&options, "write_id3v1", "1", 0);
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
              startOutput(path, "mp3", encoder, format, stream, &options, title);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // 22050 samples in steps of the encoder's frame size, so the last frame can run past total by
    // less than one frame.
    const int total = static_cast<int>(seconds * encoder->sample_rate);
    for (int done = 0; ok && done < total; done += encoder->frame_size) {
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok)
            break;
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = static_cast<int16_t>(
                8000 * std::sin(2 * M_PI * 440 * (done + i) / encoder->sample_rate));
        // pts counts samples, matching the time base of 1/sample_rate.
        frame->pts = done;
        ok = avcodec_send_frame(encoder, frame) >= 0;
        av_frame_unref(frame);
        drainPackets(encoder, format, stream, packet);
    }
    if (ok) {
        avcodec_send_frame(encoder, nullptr);
        drainPackets(encoder, format, stream, packet);
    }
    if (format)
        finishOutput(format);
    av_dict_free(&options);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    return ok;
}

// Little-endian, as RIFF stores its numbers.
void put16(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}
void put32(QByteArray& out, qint64 v) {
    put16(out, static_cast<int>(v & 0xffff));
    put16(out, static_cast<int>((v >> 16) & 0xffff));
}

// A 16-bit stereo WAV of `seconds` at 8000 samples a second: a tone on the
// left, silence on the right.
bool writeWav(const QString& path, int seconds) {
    // Each sample frame is four bytes, left then right: 8000 frames a second make 32000 data bytes
    // for 1 s.
    const int rate = 8000;
    const int samples = rate * seconds;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        put16(data, static_cast<int>(8000 * std::sin(2 * M_PI * 440 * i / rate)));
        put16(data, 0);
    }
    QByteArray wav("RIFF");
    // The RIFF size counts everything after itself: 4 for WAVE, 8 + 16 for the fmt chunk and 8 for
    // the data header make 36, plus the data.
    put32(wav, 36 + data.size());
    wav.append("WAVEfmt ");
    // fmt chunk: length 16, format 1 (PCM), 2 channels, 8000 Hz, 8000 * 4 = 32000 bytes a second,
    // blocks of 4 bytes, 16 bits.
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 2);
    put32(wav, rate);
    put32(wav, rate * 4);
    put16(wav, 4);
    put16(wav, 16);
    wav.append("data");
    put32(wav, data.size());
    wav.append(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// The media files of all tests, made once.
struct Files {
    TempDir dir;
    QString video2s;   // 20 frames at 10 fps
    QString video1s;   // 10 frames at 10 fps
    QString blanks;    // the 1-second video in a folder and file with blanks
    QString wav;       // 1 s stereo
    QString mp3Tagged; // 1 s with an ID3v1 tag
    QString mp3Plain;  // 1 s without
    QString text;      // not media at all
};

Files& files() {
    // Built on the first call and never deleted, so every later test, in any fixture, finds the
    // same files.
    static Files* f = [] {
        auto* made = new Files;
        made->video2s = made->dir.file(QStringLiteral("clip2s.avi"));
        made->video1s = made->dir.file(QStringLiteral("clip1s.avi"));
        // The folder and file names carry blanks, and the extension is upper case.
        QDir(made->dir.path()).mkdir(QStringLiteral("Video Files"));
        made->blanks = made->dir.file(QStringLiteral("Video Files/Record One.AVI"));
        made->wav = made->dir.file(QStringLiteral("tone.wav"));
        made->mp3Tagged = made->dir.file(QStringLiteral("tagged.mp3"));
        made->mp3Plain = made->dir.file(QStringLiteral("plain.mp3"));
        // Text under a video extension, so only its content can get it refused.
        made->text = made->dir.file(QStringLiteral("notes.avi"));
        EXPECT_TRUE(writeVideo(made->video2s, 20));
        EXPECT_TRUE(writeVideo(made->video1s, 10));
        EXPECT_TRUE(QFile::copy(made->video1s, made->blanks));
        EXPECT_TRUE(writeWav(made->wav, 1));
        EXPECT_TRUE(writeMp3(made->mp3Tagged, 1.0, "Song"));
        EXPECT_TRUE(writeMp3(made->mp3Plain, 1.0, nullptr));
        QFile text(made->text);
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("this is no video, only a few words of text\n");
        return made;
    }();
    return *f;
}

using Reply = MciReply;

class MciServiceTest : public ::testing::Test {
protected:
    // Null outputs need no window or sound card, and the CD device path does not exist.
    static MciServiceOptions nullOutputs() {
        MciServiceOptions options;
        options.videoOutput = "null";
        options.audioOutput = "null";
        options.cdDevice = QStringLiteral("/nonexistent/cdrom");
        return options;
    }

    Reply send(const QString& command) { return sendMci(mci, command); }
    QString ask(const QString& command) {
        const Reply r = send(command);
        EXPECT_EQ(r.code, 0) << command.toStdString() << " -> " << r;
        return r.text;
    }
    // ask expects code 0 and returns the text; number parses that text as an integer, so an empty
    // reply fails.
    qint64 number(const QString& command) {
        bool ok = false;
        const qint64 value = ask(command).toLongLong(&ok);
        EXPECT_TRUE(ok) << command.toStdString();
        return value;
    }
    void open(const QString& path, const QString& alias = QStringLiteral("MyMp3")) {
        ASSERT_EQ(send(QStringLiteral("open %1 type MPEGVideo Alias %2").arg(path, alias)).code, 0)
            << path.toStdString();
    }
    // Polls status mode through the event loop until it reads mode, for at most kWaitMs.
    bool waitForMode(const char* mode, const QString& alias = QStringLiteral("MyMp3")) {
        return QTest::qWaitFor(
            [&] {
                return send(QStringLiteral("status ") + alias + QStringLiteral(" mode")).text ==
                       QLatin1String(mode);
            },
            kWaitMs);
    }

    // Each test gets a service of its own, while files() is shared.
    MciService mci{nullOutputs()};
};

TEST_F(MciServiceTest, OpensAVideoStoppedAtTheStartWithItsLengthAndPicture) {
    open(files().video2s);
    EXPECT_EQ(ask("status MyMp3 mode"), "stopped");
    EXPECT_EQ(ask("status MyMp3 time format"), "milliseconds");
    EXPECT_EQ(ask("set MyMp3 time format milliseconds"), "");
    // 20 frames at 10 a second: 2000 milliseconds or 20 frames; the destination is the 64 × 48
    // picture.
    EXPECT_EQ(number("status MyMp3 length"), 2000);
    EXPECT_EQ(number("status MyMp3 position"), 0);
    EXPECT_EQ(ask("set MyMp3 time format frames"), "");
    EXPECT_EQ(ask("status MyMp3 time format"), "frames");
    EXPECT_EQ(number("status MyMp3 length"), 20);
    EXPECT_EQ(ask("Where MyMp3 destination"), "0 0 64 48");
    EXPECT_EQ(ask("Close MyMp3"), "");
    EXPECT_EQ(send("status MyMp3 mode").code, MciErrDeviceNotOpen);
}

// A recording whose writer was killed has no index and no length in its
// headers; its length comes from the stream itself.
TEST_F(MciServiceTest, AVideoWithoutIndexHasTheLengthOfItsFrames) {
    TempDir dir;
    const QString finished = dir.path() + QStringLiteral("/finished.avi");
    const QString leftOpen = dir.path() + QStringLiteral("/left-open.avi");
    // 30 frames at 10 a second, 3000 ms; the finished file only serves to produce the left-open
    // copy.
    ASSERT_TRUE(writeVideo(finished, 30, 10, leftOpen));
    QFile file(leftOpen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // idx1 is the AVI index chunk; its absence shows the copy was taken before the trailer.
    ASSERT_FALSE(file.readAll().contains("idx1")) << "the copy was taken before the index";
    open(leftOpen);
    EXPECT_EQ(number("status MyMp3 length"), 3000);
    EXPECT_EQ(ask("set MyMp3 time format frames"), "");
    EXPECT_EQ(number("status MyMp3 length"), 30);
    EXPECT_EQ(ask("play MyMp3"), "");
    EXPECT_TRUE(waitForMode("stopped")) << "plays to its end";
}

TEST_F(MciServiceTest, ModeFollowsPlayPauseResumeAndStopWhilePositionAdvances) {
    open(files().video2s);
    ask("set MyMp3 time format milliseconds");
    ask("play MyMp3");
    EXPECT_EQ(ask("status MyMp3 mode"), "playing");
    // Polled, because the position moves only as playback runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return number("status MyMp3 position") > 0; }, kWaitMs));
    ask("Pause MyMp3");
    EXPECT_EQ(ask("status MyMp3 mode"), "paused");
    const qint64 paused = number("status MyMp3 position");
    EXPECT_GT(paused, 0);
    EXPECT_LT(paused, 2000);
    ask("Resume MyMp3");
    EXPECT_EQ(ask("status MyMp3 mode"), "playing");
    ask("Stop MyMp3");
    EXPECT_EQ(ask("status MyMp3 mode"), "stopped");
    // Stop keeps the place, as pause does.
    EXPECT_GE(number("status MyMp3 position"), paused);
}

TEST_F(MciServiceTest, SeekLeavesTheDeviceStoppedAtTheTarget) {
    struct Case {
        const char* format;
        const char* target;
        qint64 position;
    };
    // Each target in its format: in frames, 20 and end are the last position and start is 0; in
    // milliseconds, 2000 is the length; ms is taken as milliseconds.
    const Case cases[] = {
        {"frames", "7", 7},
        {"frames", "20", 20},
        {"frames", "0", 0},
        {"frames", "end", 20},
        {"frames", "start", 0},
        {"milliseconds", "1234", 1234},
        {"milliseconds", "2000", 2000},
        {"ms", "500", 500},
    };
    open(files().video2s);
    // Played first, so each seek below starts from a playing device and must leave it stopped.
    ask("play MyMp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.target);
        ask(QStringLiteral("set MyMp3 time format ") + QLatin1String(c.format));
        ask(QStringLiteral("seek MyMp3 to ") + QLatin1String(c.target));
        EXPECT_EQ(ask("status MyMp3 mode"), "stopped");
        EXPECT_EQ(number("status MyMp3 position"), c.position);
    }
    // Played from its end, the device stays stopped there.
    ask("set MyMp3 time format frames");
    ask("seek MyMp3 to end");
    ask("play MyMp3");
    EXPECT_EQ(ask("status MyMp3 mode"), "stopped");
    EXPECT_EQ(number("status MyMp3 position"), 20);
    // Playing on from a seek moves on from there.
    ask("seek MyMp3 to 5");
    ask("play MyMp3");
    // The position must move past frame 5, showing playback continued from the seek.
    EXPECT_TRUE(QTest::qWaitFor([&] { return number("status MyMp3 position") > 5; }, kWaitMs));
    // play from 3 while playing leaves the device playing.
    ask("play MyMp3 from 3");
    EXPECT_EQ(ask("status MyMp3 mode"), "playing");
}

TEST_F(MciServiceTest, PlayingToTheEndReportsStoppedAtTheLength) {
    struct Case {
        QString path;
        qint64 frames; // -1: not known exactly
        qint64 milliseconds;
    };
    // One second each: the video counts 10 frames and the WAV 25, as audio files count 25 a
    // second; the MP3's exact length is not fixed, so only positive lengths are asked of it.
    const Case cases[] = {
        {files().video1s, 10, 1000},
        {files().wav, 25, 1000},
        {files().mp3Tagged, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        open(c.path);
        ask("set MyMp3 time format frames");
        ask("play MyMp3");
        EXPECT_TRUE(waitForMode("stopped"));
        const qint64 frames = number("status MyMp3 length");
        // At the end, position equals length in both formats.
        EXPECT_EQ(number("status MyMp3 position"), frames);
        ask("set MyMp3 time format milliseconds");
        const qint64 milliseconds = number("status MyMp3 length");
        EXPECT_EQ(number("status MyMp3 position"), milliseconds);
        if (c.frames >= 0) {
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(milliseconds, c.milliseconds);
        } else {
            EXPECT_GT(frames, 0);
            EXPECT_GT(milliseconds, 0);
        }
        // Closed each round so the next file can take the same alias.
        ask("Close MyMp3");
    }
}

TEST(MciServiceFiles, TheTaggedMp3EndsInAnId3v1Tag) {
    // An ID3v1 tag is the file's last 128 bytes, starting with TAG and then the 30-byte title, so
    // Song follows directly.
    const auto tail = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(file.size() - 128);
        return file.read(128);
    };
    const QByteArray tagged = tail(files().mp3Tagged);
    EXPECT_TRUE(tagged.startsWith("TAGSong"));
    EXPECT_FALSE(tail(files().mp3Plain).startsWith("TAG"));
}

TEST_F(MciServiceTest, AudioFilesCountTwentyFiveFramesASecondAndTakeAudioSettings) {
    open(files().wav);
    ask("set MyMp3 time format milliseconds");
    // 1000 ms at 25 frames a second is 25 frames; seeking to frame 10 gives 10 * 1000 / 25 = 400
    // ms.
    EXPECT_EQ(number("status MyMp3 length"), 1000);
    ask("set MyMp3 time format frames");
    EXPECT_EQ(number("status MyMp3 length"), 25);
    ask("seek MyMp3 to 10");
    ask("set MyMp3 time format milliseconds");
    EXPECT_EQ(number("status MyMp3 position"), 400);
    // An audio file has no picture, so its destination is all zeros.
    EXPECT_EQ(ask("Where MyMp3 destination"), "0 0 0 0");
    for (const char* source : {"left", "right", "average", "stereo"})
        EXPECT_EQ(send(QStringLiteral("Setaudio MyMp3 source to ") + QLatin1String(source)).code, 0)
            << source;
    EXPECT_EQ(ask("setaudio MyMp3 Volume to 540"), "");
    EXPECT_EQ(number("status MyMp3 volume"), 540);
    EXPECT_EQ(ask("setaudio MyMp3 Volume to 0"), "");
    EXPECT_EQ(ask("setaudio MyMp3 Volume to 1000"), "");
    EXPECT_EQ(ask("set all audio all on"), "");
    EXPECT_EQ(ask("set MyMp3 audio all off"), "");
    // A second device under another alias; close all closes both.
    open(files().mp3Plain, QStringLiteral("second"));
    EXPECT_EQ(ask("Close all"), "");
    EXPECT_EQ(send("status second mode").code, MciErrDeviceNotOpen);
    // With nothing open, "all" has nothing to do.
    EXPECT_EQ(ask("set all audio all on"), "");
}

TEST_F(MciServiceTest, WordsAreCaseInsensitiveAndPathsWithBlanksOpenInQuotes) {
    const QString quoted = QLatin1Char('"') + files().blanks + QLatin1Char('"');
    // The path has blanks and is quoted; keywords, alias and the commands below come in mixed
    // case.
    ASSERT_EQ(send(QStringLiteral("OPEN ") + quoted +
                   QStringLiteral(" TYPE mpegvideo ALIAS Clip PARENT 4194311 Style 1073741824 "
                                  "SHAREABLE"))
                  .code,
              0);
    EXPECT_EQ(ask("SET clip TIME FORMAT FRAMES"), "");
    EXPECT_EQ(number("STATUS CLIP LENGTH"), 10);
    EXPECT_EQ(ask("Play Clip"), "");
    EXPECT_EQ(ask("STATUS clip MODE"), "playing");
    EXPECT_EQ(ask("pAuSe clip"), "");
    EXPECT_EQ(ask("status CLIP mode"), "paused");
    // The window can be resized while the destination stays the 64 × 48 picture.
    EXPECT_EQ(ask("put clip window at 0 0 299 231"), "");
    EXPECT_EQ(ask("where clip window"), "0 0 299 231");
    EXPECT_EQ(ask("WHERE clip DESTINATION"), "0 0 64 48");
    EXPECT_EQ(ask("SEEK clip TO 4 wait"), "");
    EXPECT_EQ(number("status clip position"), 4);
    EXPECT_EQ(ask("CLOSE clip"), "");
}

TEST_F(MciServiceTest, ErrorsComeBackAsCodesWithTexts) {
    struct Case {
        QString command;
        int code;
    };
    open(files().video2s);
    const QString other = QStringLiteral(" type MPEGVideo Alias Other");
    // A missing non-ASCII name, a folder and a text file each fail with their own code; an
    // unclosed quote is a bad parameter; 21000 ms and 2001 ms lie past the 2000 ms length; volume
    // runs from 0 to 1000.
    const Case cases[] = {
        {"jump MyMp3", MciErrUnknownCommand},
        {"", MciErrUnknownCommand},
        {"   ", MciErrUnknownCommand},
        {"open " + files().dir.file("missing.avi") + other, MciErrFileNotFound},
        {"open 错误" + other, MciErrFileNotFound},
        {"open " + files().dir.path() + other, MciErrFileNotFound},
        {"open " + files().text + other, MciErrNotPlayable},
        {"open " + files().video1s + " type WaveAudio Alias Other", MciErrUnknownDeviceType},
        {"open " + files().video1s + " type MPEGVideo Alias mymp3", MciErrDuplicateAlias},
        {"open " + files().video1s + " type MPEGVideo Alias Other parent", MciErrBadParameter},
        {"open " + files().video1s + " type MPEGVideo Alias Other parent x1", MciErrBadParameter},
        {"open " + files().video1s + " type MPEGVideo Alias Other colour red", MciErrBadParameter},
        {"open \"" + files().blanks + " type MPEGVideo Alias Other", MciErrBadParameter},
        {"play Nobody", MciErrDeviceNotOpen},
        {"Close Nobody", MciErrDeviceNotOpen},
        {"play", MciErrBadParameter},
        {"play MyMp3 backwards", MciErrBadParameter},
        {"play MyMp3 from 21000", MciErrOutOfRange},
        {"Stop MyMp3 now", MciErrBadParameter},
        {"seek MyMp3", MciErrBadParameter},
        {"seek MyMp3 to", MciErrBadParameter},
        {"seek MyMp3 to soon", MciErrBadParameter},
        {"seek MyMp3 to 2001", MciErrOutOfRange},
        {"seek MyMp3 to -1", MciErrOutOfRange},
        {"set MyMp3 time format hours", MciErrBadParameter},
        {"set MyMp3 audio left on", MciErrBadParameter},
        {"status MyMp3 colour", MciErrBadParameter},
        {"status MyMp3", MciErrBadParameter},
        {"status all mode", MciErrCannotUseAll},
        {"Where MyMp3 elsewhere", MciErrBadParameter},
        {"put MyMp3 window at 1 2 3", MciErrBadParameter},
        {"put MyMp3 window at 1 2 3 four", MciErrBadParameter},
        {"put MyMp3 window at 1 2 -3 4", MciErrOutOfRange},
        {"put MyMp3 sky at 1 2 3 4", MciErrBadParameter},
        {"setaudio MyMp3 Volume to 1001", MciErrOutOfRange},
        {"setaudio MyMp3 Volume to -1", MciErrOutOfRange},
        {"setaudio MyMp3 Volume to loud", MciErrBadParameter},
        {"setaudio MyMp3 Volume 500", MciErrBadParameter},
        {"Setaudio MyMp3 source to middle", MciErrBadParameter},
        {"set cdaudio door open", MciErrNoCdDrive},
        {"set cdaudio door closed", MciErrNoCdDrive},
        {"set cdaudio door ajar", MciErrBadParameter},
        {"set cdaudio speed 4", MciErrBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const Reply r = send(c.command);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, "") << "no reply with an error";
        char text[128] = {};
        // Every code returned here has a non-empty text from mciGetErrorStringA.
        EXPECT_TRUE(mci.mciGetErrorStringA(r.code, text, sizeof text));
        EXPECT_FALSE(QString::fromUtf8(text).isEmpty());
    }
    // A failed open leaves nothing open under its alias, and the device that
    // was open is untouched.
    EXPECT_EQ(send("status Other mode").code, MciErrDeviceNotOpen);
    EXPECT_EQ(ask("status MyMp3 mode"), "stopped");
}

TEST_F(MciServiceTest, ErrorTextsAreDistinctAndUnknownCodesAreRefused) {
    QStringList texts;
    // The codes from MciErrUnknownCommand to MciErrPlayerFailure are walked one by one, so each
    // value in between must have a text; each text is under 127 bytes, leaving room for its zero
    // in 128.
    for (int code = MciErrUnknownCommand; code <= MciErrPlayerFailure; ++code) {
        char text[128] = {};
        EXPECT_TRUE(mci.mciGetErrorStringA(code, text, sizeof text)) << code;
        EXPECT_LT(std::strlen(text), 127U) << code;
        texts << QString::fromUtf8(text);
    }
    texts.removeDuplicates();
    // Once duplicates are removed, one text per code remains, so no two codes share a text.
    EXPECT_EQ(texts.size(), MciErrPlayerFailure - MciErrUnknownCommand + 1);
    char text[128] = {};
    // An unknown code is refused, yet the buffer still gets a text naming it.
    EXPECT_FALSE(mci.mciGetErrorStringA(999, text, sizeof text));
    EXPECT_TRUE(QString::fromUtf8(text).contains(QLatin1String("999")));
}

TEST(MciServiceReply, IsCutToTheBufferAtACharacterBoundary) {
    struct Case {
        QString text;
        int size;
        QByteArray expected;
    };
    // size counts the terminating zero: 2000 fits in 5, 3 keeps 20 and 1 only the zero. Each
    // character here takes 3 UTF-8 bytes, so both need 7 and 音 alone needs 4, and size 3 gives an
    // empty string rather than a cut character.
    const Case cases[] = {
        {"2000", 128, "2000"},
        {"2000", 5, "2000"},
        {"2000", 3, "20"},
        {"2000", 1, ""},
        {"音量", 7, "音量"},
        {"音量", 6, "音"}, // the second character needs 3 bytes and the zero
                           // 1
        {"音量", 3, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Prefilled with x, so the bytes the copy writes can be told apart from those it leaves.
        std::memset(buffer, 'x', sizeof buffer);
        MciService::copyReply(c.text, buffer, c.size);
        EXPECT_EQ(QByteArray(buffer), c.expected) << c.text.toStdString() << " " << c.size;
    }
    char untouched = 'x';
    // Size 0 writes nothing at all, not even the zero.
    MciService::copyReply(QStringLiteral("2000"), &untouched, 0);
    EXPECT_EQ(untouched, 'x');
    // A service with default options answers through a null buffer of size 0 with just the error
    // code.
    MciService mci(MciServiceOptions{});
    EXPECT_EQ(mci.mciSendStringA(QStringLiteral("status MyMp3 mode"), nullptr, 0, 0),
              MciErrDeviceNotOpen);
}

TEST(MciServiceOptionsTest, NullOutputsFromTheEnvironment) {
    // Set, the variable gives null video and audio outputs; unset, both stay empty.
    qputenv("KELVOR_MCI_NULL_OUTPUT", "1");
    MciServiceOptions options = MciServiceOptions::fromEnvironment();
    EXPECT_EQ(options.videoOutput, "null");
    EXPECT_EQ(options.audioOutput, "null");
    qunsetenv("KELVOR_MCI_NULL_OUTPUT");
    options = MciServiceOptions::fromEnvironment();
    EXPECT_TRUE(options.videoOutput.isEmpty());
    EXPECT_TRUE(options.audioOutput.isEmpty());
}

} // namespace

namespace {

// A display server of the test's own, with its root window as the window the
// video is drawn into.
struct TestDisplay {
    QProcess server;
    QString display;
    qint64 rootWindow = 0;

    // Starts Xvfb with -displayfd, which makes it write the display number it picked and a newline
    // to that descriptor, then asks xwininfo for the root window; false when either step gives
    // nothing.
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        server.setProgram(QStringLiteral("Xvfb"));
        server.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        // Runs in the child before exec and clears close-on-exec on the write end, so Xvfb
        // inherits it.
        server.setChildProcessModifier([w = fds[1]] { ::fcntl(w, F_SETFD, 0); });
        server.start();
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty())
            return false;
        display = QStringLiteral(":") + QString::fromLatin1(number);
        QProcess info;
        info.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-root"), QStringLiteral("-display"), display});
        info.waitForFinished(10000);
        const QString out = QString::fromLatin1(info.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("Window id: "));
        if (at < 0)
            return false;
        bool ok = false;
        // The id follows Window id: (11 characters) up to the next blank and is read as
        // hexadecimal.
        rootWindow = out.mid(at + 11).section(QLatin1Char(' '), 0, 0).toLongLong(&ok, 16);
        return ok;
    }
    ~TestDisplay() {
        // Stops the server when the display goes out of scope, waiting up to 5 s.
        server.terminate();
        server.waitForFinished(5000);
    }
};

// Mesa's software GL driver, which the video output loads and unloads with
// each device, keeps a few blocks of its own until it is unloaded; unloaded,
// LeakSanitizer can no longer name it and counts them against the test. Kept
// loaded, it is named, and scripts/lsan-suppressions.txt lets it be.
void keepGlDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    // Only under AddressSanitizer; RTLD_NODELETE keeps the driver mapped after the video output
    // unloads it, and the first path that loads ends the search.
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
          "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        if (::dlopen(path, RTLD_LAZY | RTLD_NODELETE))
            return;
#endif
}

// Which file a descriptor refers to.
std::pair<dev_t, ino_t> identity(int fd) {
    struct stat st {};
    // A failed fstat, as on a closed descriptor, gives {0, 0}.
    if (::fstat(fd, &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

} // namespace

// Playing into a window of a real display, again and again, must leave every
// descriptor of the program alone: a video output that closed descriptor 0
// once cut the X11 connection that later took that number.
TEST(MciServiceOnADisplay, PlaysAgainAndAgainWithoutClosingOurDescriptors) {
    TestDisplay x;
    // Without Xvfb or xwininfo the test is skipped, not failed.
    if (!x.start())
        GTEST_SKIP() << "no Xvfb here";
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    // The video output draws on this display; the old DISPLAY is restored at the end.
    qputenv("DISPLAY", x.display.toLatin1());

    // Descriptor 0 and a few more held by "the program": pipes whose ends
    // must still be the same files afterwards.
    int pipes[3][2];
    for (auto& p : pipes)
        ASSERT_EQ(::pipe(p), 0);
    // Descriptor 0 is saved and replaced by a pipe's read end, so it is a descriptor the program
    // holds.
    const int savedStdin = ::dup(0);
    ASSERT_EQ(::dup2(pipes[0][0], 0), 0);
    // Each held descriptor is paired with the device and inode it refers to now.
    std::vector<std::pair<int, std::pair<dev_t, ino_t>>> held;
    for (int fd : {0, pipes[1][0], pipes[1][1], pipes[2][0], pipes[2][1]})
        held.emplace_back(fd, identity(fd));

    // Loaded before the first device, so the driver stays mapped across all rounds.
    keepGlDriverLoaded();
    MciServiceOptions options;
    options.audioOutput = "null";
    {
        // The service is scoped so it is destroyed while descriptor 0 is still the pipe.
        MciService mci(options);
        const QString path = files().video2s;
        const auto send = [&](const QString& command) {
            char buffer[128] = {};
            return mci.mciSendStringA(command, buffer, sizeof buffer, 0);
        };
        // Three rounds of open into the root window, play, stop, play from 0 and close; after each
        // close every held descriptor must still name the same file.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(send(QStringLiteral("open %1 type MPEGVideo Alias MyMp3 parent %2 style 0")
                               .arg(path)
                               .arg(x.rootWindow)),
                      0);
            EXPECT_EQ(send(QStringLiteral("play MyMp3")), 0);
            QTest::qWait(700);
            EXPECT_EQ(send(QStringLiteral("stop MyMp3")), 0);
            EXPECT_EQ(send(QStringLiteral("play MyMp3 from 0")), 0);
            QTest::qWait(300);
            EXPECT_EQ(send(QStringLiteral("close MyMp3")), 0);
            for (const auto& [fd, id] : held)
                EXPECT_EQ(identity(fd), id) << "descriptor " << fd << " was closed or replaced";
        }
    }

    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    for (auto& p : pipes) {
        ::close(p[0]);
        ::close(p[1]);
    }
    // qgetenv gives a null array when DISPLAY was unset, so it is unset again rather than set
    // empty.
    if (oldDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", oldDisplay);
}
