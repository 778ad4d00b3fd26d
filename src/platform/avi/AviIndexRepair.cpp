#include "platform/avi/AviIndexRepair.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

QByteArray urlOf(const QString& path) {
    // The "file:" prefix keeps a colon in the name from being read as a
    // protocol.
    return "file:" + QFile::encodeName(path);
}

quint32 le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | quint32{u[1]} << 8 | quint32{u[2]} << 16 | quint32{u[3]} << 24;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Remuxes every whole frame of `path` into `target`, a new AVI with its
// index. Returns the number of frames written.
int remux(const QString& path, const QString& target) {
    AVFormatContext* rawIn = nullptr;
    int rc = avformat_open_input(&rawIn, urlOf(path).constData(), nullptr, nullptr);
    if (rc < 0)
        throw RepairError(QStringLiteral("%1 cannot be read: %2").arg(path, avErrorText(rc)));
    std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
    rc = avformat_find_stream_info(in.get(), nullptr);
    if (rc < 0)
        throw RepairError(QStringLiteral("%1 cannot be read: %2").arg(path, avErrorText(rc)));

    AVFormatContext* rawOut = nullptr;
    rc = avformat_alloc_output_context2(&rawOut, nullptr, "avi", nullptr);
    if (rc < 0)
        throw RepairError(QStringLiteral("cannot set up the repair of %1").arg(path));
    std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);

    // Video and audio streams are kept; anything else has no place in the
    // program's recordings. Neither has uncompressed video: in a recording
    // it is a damaged stream header (a compression code of 0), and the AVI
    // muxer would cut or pad each frame to the rows that header describes,
    // which can empty every frame. Such a stream stays as it is.
    std::vector<int> mapped(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* source = in->streams[i];
        const AVMediaType type = source->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            source->codecpar->codec_id == AV_CODEC_ID_NONE ||
            source->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO)
            continue;
        AVStream* stream = avformat_new_stream(out.get(), nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
            throw RepairError(QStringLiteral("cannot set up the repair of %1").arg(path));
        stream->time_base = source->time_base;
        stream->avg_frame_rate = source->avg_frame_rate;
        stream->r_frame_rate = source->r_frame_rate;
        mapped[i] = stream->index;
    }
    if (out->nb_streams == 0)
        throw RepairError(QStringLiteral("%1 holds no video").arg(path));

    rc = avio_open(&out->pb, urlOf(target).constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        throw RepairError(
            QStringLiteral("cannot write the repair of %1: %2").arg(path, avErrorText(rc)));
    rc = avformat_write_header(out.get(), nullptr);
    if (rc < 0)
        throw RepairError(
            QStringLiteral("cannot write the repair of %1: %2").arg(path, avErrorText(rc)));

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        throw RepairError(QStringLiteral("cannot set up the repair of %1").arg(path));
    std::vector<int64_t> lastDts(out->nb_streams, AV_NOPTS_VALUE);
    int frames = 0;
    // The file ends where the crash cut it: a read error there is its end.
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const int source = packet->stream_index;
        const int index =
            source >= 0 && source < static_cast<int>(mapped.size()) ? mapped[source] : -1;
        // A frame cut off by the crash is dropped: it would not decode.
        if (index < 0 || packet->size == 0 || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* stream = out->streams[index];
        av_packet_rescale_ts(packet.get(), in->streams[source]->time_base, stream->time_base);
        int64_t& last = lastDts[static_cast<size_t>(index)];
        if (packet->dts == AV_NOPTS_VALUE)
            packet->dts = packet->pts;
        if (packet->dts == AV_NOPTS_VALUE || (last != AV_NOPTS_VALUE && packet->dts <= last))
            packet->dts = last == AV_NOPTS_VALUE ? 0 : last + 1;
        if (packet->pts == AV_NOPTS_VALUE || packet->pts < packet->dts)
            packet->pts = packet->dts;
        last = packet->dts;
        packet->stream_index = index;
        packet->pos = -1;
        rc = av_interleaved_write_frame(out.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0)
            throw RepairError(
                QStringLiteral("cannot write the repair of %1: %2").arg(path, avErrorText(rc)));
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++frames;
    }
    if (frames == 0)
        throw RepairError(QStringLiteral("%1 holds no whole frame").arg(path));
    rc = av_write_trailer(out.get());
    if (rc < 0 || out->pb->error < 0)
        throw RepairError(QStringLiteral("cannot write the index of %1: %2")
                              .arg(path, avErrorText(rc < 0 ? rc : out->pb->error)));
    rc = avio_closep(&out->pb);
    if (rc < 0)
        throw RepairError(
            QStringLiteral("cannot write the repair of %1: %2").arg(path, avErrorText(rc)));
    return frames;
}

// The new file is on the disk before it takes the old one's place.
bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

namespace AviIndexRepair {

QString temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".repair");
}

bool isFinished(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An AVI is a row of RIFF chunks ("AVI " then "AVIX" for the parts past
    // 1 GB); the muxer writes each chunk's size only when it closes it, and
    // the last one at the end, together with the index.
    qint64 offset = 0;
    while (offset + 12 <= size) {
        char head[12];
        if (!file.seek(offset) || file.read(head, 12) != 12)
            return false;
        if (std::string_view(head, 4) != "RIFF")
            return offset > 0;
        const quint32 chunk = le32(head + 4);
        if (chunk == 0 || chunk == 0xFFFFFFFFu)
            return false;
        offset += 8 + qint64{chunk} + (chunk & 1);
        if (offset > size)
            return false;
    }
    return offset > 0 && offset >= size - 12;
}

int rebuildIndex(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw RepairError(QStringLiteral("%1 is not a regular file").arg(path));
    const QString temporary = temporaryPathFor(path);
    QFile::remove(temporary);
    try {
        const int frames = remux(path, temporary);
        if (!syncFile(temporary))
            throw RepairError(QStringLiteral("cannot write the repair of %1").arg(path));
        if (::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(path).constData()) != 0)
            throw RepairError(QStringLiteral("cannot replace %1 by its repair").arg(path));
        syncFolder(info.path());
        return frames;
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

} // namespace AviIndexRepair
