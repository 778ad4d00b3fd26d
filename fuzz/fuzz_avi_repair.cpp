// The repair of a recording that was cut short. The buffer is the file; the
// corpus holds small recordings of our own writer, whole, cut short and
// damaged. The repair must end, and either rebuild the file, which is then a
// finished AVI (its RIFF chunks closed) that libavformat reads with as many
// video frames as the repair kept and that a second repair keeps whole, or
// throw RepairError with the file exactly as it was. No temporary file of
// the repair is ever left beside it.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "platform/avi/AviIndexRepair.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// libavformat is not instrumented, so libFuzzer sees none of its branches.
// Which of its messages a file draws (each message text is a place in the
// demuxer or the muxer), the streams it finds and how many frames the repair
// keeps are handed to libFuzzer as features of their own, so that an input
// that takes the demuxer somewhere new is kept and mutated further.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t g_libavSeen[1024];

void seen(size_t feature) {
    g_libavSeen[feature % sizeof g_libavSeen] = 1;
}

void seenMessage(void*, int, const char* format, va_list) {
    seen(512 + std::hash<const void*>{}(format) % 448);
}

// The video frames libavformat reads from the file; -1 when it cannot open it.
int videoFrames(const QString& path) {
    AVFormatContext* format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return -1;
    int frames = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        frames = 0;
        for (unsigned i = 0; i < format->nb_streams && i < 4; ++i)
            seen(64 * i + format->streams[i]->codecpar->codec_id % 64);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            const AVStream* stream = format->streams[packet->stream_index];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->size > 0)
                ++frames;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return frames;
}

int repaired(const QString& path) {
    try {
        return AviIndexRepair::rebuildIndex(path);
    } catch (const RepairError&) {
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& bytes = input.all();
    const QString path = scratchFile(QStringLiteral("240601085958.avi"));
    const QString temporary = AviIndexRepair::temporaryPathFor(path);
    writeBytes(path, bytes);
    // What the start-up asks first of every file: any bytes get an answer.
    AviIndexRepair::isFinished(path);

    const int frames = repaired(path);
    seen(960 + std::min(frames, 63));
    if (QFileInfo::exists(temporary))
        std::abort();
    if (frames == 0) {
        if (bytesOf(path) != bytes)
            std::abort();
        return 0;
    }
    if (frames < 0 || !AviIndexRepair::isFinished(path) || videoFrames(path) != frames)
        std::abort();
    if (repaired(path) != frames || QFileInfo::exists(temporary))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_callback(seenMessage);
    makeScratchFolder();
    return 0;
}
