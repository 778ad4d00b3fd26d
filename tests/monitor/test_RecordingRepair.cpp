// The start-up repair of recordings left open by a crash, on real AVI files
// made by the program's own writer and copied before it closed them (what a
// kill leaves on the disk), read back with libavformat and libavcodec,
// against a copy of the real database file.
#include "monitor/RecordingRepair.h"

#include "platform/avi/AviIndexRepair.h"
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/core/ErrorReport.h"
#include "store/Recordings.h"
#include "store/Tdbhouse.h"
#include "support/FakeClock.h"
#include "support/StoreRows.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// What libavformat and libavcodec make of a file.
struct ReadBack {
    bool opened = false;
    double durationSeconds = 0;
    int indexEntries = 0;
    std::vector<int64_t> pts; // of each decoded frame, in the stream's time base
    int decodeErrors = 0;
};

ReadBack readAvi(const QString& path) {
    ReadBack result;
    AVFormatContext* format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0)
        return result;
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return result;
    }
    result.opened = true;
    AVStream* stream = format->streams[0];
    if (stream->duration != AV_NOPTS_VALUE)
        result.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    result.indexEntries = avformat_index_get_entries_count(stream);

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->err_recognition = AV_EF_EXPLODE;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0)
            result.pts.push_back(frame->best_effort_timestamp);
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->size > 0) {
            if (avcodec_send_packet(decoder, packet) < 0)
                ++result.decodeErrors;
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return result;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QImage picture(int n) {
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(QColor(90, 100, 110));
    QPainter painter(&image);
    painter.fillRect((n * 7) % 150, 60, 10, 10, QColor(250, 200, 50));
    return image;
}

quint32 le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | quint32{u[1]} << 8 | quint32{u[2]} << 16 | quint32{u[3]} << 24;
}

// Where the kill falls in the file's last frame chunk.
enum class Cut { None, InFrame, InChunkHeader };

// The offset of the last chunk in the "movi" list of an AVI without index.
qint64 lastChunkOffset(const QByteArray& bytes) {
    qint64 offset = bytes.indexOf("movi") + 4;
    qint64 last = -1;
    while (offset + 8 <= bytes.size()) {
        last = offset;
        const quint32 size = le32(bytes.constData() + offset + 4);
        offset += 8 + size + (size & 1);
    }
    return last;
}

// Records 40 frames at 10 fps with a stall of the camera in the middle into
// `finished`, and copies the file as it stands before the writer closes it
// into `crashed`, cut as `cut` says: what a kill at that moment leaves
// behind.
void recordWithCrash(const QString& codec, const QString& finished, const QString& crashed,
                     Cut cut) {
    FfmpegAviWriter writer;
    writer.create(finished, codec);
    for (int i = 0; i < 40; ++i) {
        const qint64 us = i * 100'000 + (i >= 20 ? 1'500'000 : 0);
        writer.append(CapturedFrame{picture(i), us, 10.0});
    }
    writer.drain();
    ASSERT_TRUE(QFile::copy(finished, crashed));
    writer.close();

    QFile copy(crashed);
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    const QByteArray bytes = copy.readAll();
    const qint64 last = lastChunkOffset(bytes);
    ASSERT_GT(last, 0);
    ASSERT_EQ(bytes.mid(last + 2, 2), QByteArray("dc")) << "the last chunk is a frame";
    const qint64 frameSize = le32(bytes.constData() + last + 4);
    ASSERT_EQ(last + 8 + frameSize + (frameSize & 1), bytes.size()) << "nothing after it";
    if (cut == Cut::InFrame) {
        ASSERT_TRUE(copy.resize(last + 8 + frameSize / 2));
    } else if (cut == Cut::InChunkHeader) {
        ASSERT_TRUE(copy.resize(last + 3));
    }
}

using Row = store::RecordingRow;

struct Repair : ::testing::Test {
    TempDir dir;
    FakeClock clock{QDateTime(QDate(2024, 6, 1), QTime(9, 0))};
    ErrorReport errors{clock};
    Tdbhouse db;
    RecordingRepair repair{db, errors};
    QString folder;

    Repair() {
        av_log_set_level(AV_LOG_QUIET);
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"avi"});
        EXPECT_TRUE(db.open(dir.folder())) << db.lastError().toStdString();
        folder = dir.file(QStringLiteral("avi"));
    }

    QString avi(const char* name) const { return folder + '/' + QString::fromLatin1(name); }

    // A row as the recording inserts it (wjid 0) or a finished one (wjid 1),
    // at the moment its name gives.
    void insertRow(const char* name, int wjid, const QString& path = {}) {
        const QString wjmc = QString::fromLatin1(name);
        const QDateTime sj =
            QDateTime::fromString(wjmc.left(12), QStringLiteral("yyMMddHHmmss")).addYears(100);
        const QString strpath = path.isEmpty() ? avi(name) : path;
        if (wjid == store::kRecordingFinished)
            store::enterFoundRecording(db, sj, wjmc, strpath);
        else
            store::insertRecording(db, sj, wjmc, strpath);
    }

    std::vector<Row> rows() { return store::allRecordings(db); }

    QStringList reportLines() const {
        QStringList lines;
        for (const ErrorReport::Entry& e : errors.entries())
            lines.append(e.text);
        return lines;
    }
};

struct CrashCase {
    const char* codec;
    Cut cut;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    const char* const cuts[] = {"after a whole frame", "in a frame", "in a chunk header"};
    *os << c.codec << ", killed " << cuts[static_cast<int>(c.cut)];
}

struct RepairAfterCrash : Repair, ::testing::WithParamInterface<CrashCase> {};

TEST_P(RepairAfterCrash, RebuildsTheIndexAndKeepsEveryWholeFrameAtItsTime) {
    const CrashCase c = GetParam();
    const QString finished = dir.file(QStringLiteral("finished.avi"));
    const QString crashed = avi("240601085958.avi");
    recordWithCrash(QString::fromLatin1(c.codec), finished, crashed, c.cut);
    insertRow("240601085958.avi", 0);
    ASSERT_FALSE(AviIndexRepair::isFinished(crashed));
    ASSERT_TRUE(AviIndexRepair::isFinished(finished));

    const RecordingRepair::Outcome outcome = repair.run(folder);

    EXPECT_EQ(outcome.repaired, QStringList{crashed});
    EXPECT_EQ(outcome.rowsFinished, 1);
    EXPECT_TRUE(AviIndexRepair::isFinished(crashed));
    const ReadBack expected = readAvi(finished);
    const ReadBack repaired = readAvi(crashed);
    ASSERT_TRUE(repaired.opened);
    EXPECT_GT(repaired.indexEntries, 0);
    EXPECT_EQ(repaired.decodeErrors, 0);
    ASSERT_EQ(expected.pts.size(), 40u);
    // A cut loses the frame it falls in and no other.
    std::vector<int64_t> kept = expected.pts;
    if (c.cut != Cut::None)
        kept.pop_back();
    EXPECT_EQ(repaired.pts, kept) << "every whole frame, at its time, the stall included";
    EXPECT_NEAR(repaired.durationSeconds, (kept.back() + 1) / 10.0, 1e-9);

    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].wjid, 1);
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(errors.entries()[0].text.contains(crashed));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"240601085958.avi"})
        << "no temporary file left";

    // A second start finds nothing to do.
    const RecordingRepair::Outcome again = repair.run(folder);
    EXPECT_TRUE(again.repaired.isEmpty());
    EXPECT_EQ(again.rowsFinished, 0);
    EXPECT_TRUE(again.rowsAdded.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, RepairAfterCrash,
                         ::testing::Values(CrashCase{"msvc", Cut::None},
                                           CrashCase{"Xvid", Cut::None},
                                           CrashCase{"msvc", Cut::InFrame},
                                           CrashCase{"Xvid", Cut::InFrame},
                                           CrashCase{"Xvid", Cut::InChunkHeader}));

// Every kind of left-over at once: rows left open with their files in each
// state, and files in the recording folder that no row names.
TEST_F(Repair, PutsRowsAndFilesInOrder) {
    const QString finished = dir.file(QStringLiteral("finished.avi"));
    const QString crashedCopy = dir.file(QStringLiteral("crashed.avi"));
    recordWithCrash(QStringLiteral("Xvid"), finished, crashedCopy, Cut::None);
    const QByteArray garbage = QByteArray("RIFF\xff\xff\xff\xff"
                                          "AVI LIST",
                                          16) +
                               QByteArray(5000, '\x5a');

    // Rows left open.
    insertRow("240601080000.avi", 0); // the file was never made
    insertRow("240601080100.avi", 0); // closed file, the row update was lost
    ASSERT_TRUE(QFile::copy(finished, avi("240601080100.avi")));
    insertRow("240601080200.avi", 0); // not a readable recording
    writeBytes(avi("240601080200.avi"), garbage);
    insertRow("240601080300.avi", 0); // created, nothing written
    writeBytes(avi("240601080300.avi"), {});
    // A finished row whose file has gone (deleted by hand) stays as it is.
    insertRow("240601080400.avi", 1);
    // A finished row written with a doubled slash names its file all the same.
    insertRow("240601080500.avi", 1, folder + "//240601080500.avi");
    ASSERT_TRUE(QFile::copy(finished, avi("240601080500.avi")));
    // A finished row whose file a full disk cut short before its index.
    insertRow("240601080600.avi", 1);
    ASSERT_TRUE(QFile::copy(crashedCopy, avi("240601080600.avi")));

    // Files without a row.
    ASSERT_TRUE(QFile::copy(crashedCopy, avi("240601091500.avi")));
    ASSERT_TRUE(QFile::copy(finished, avi("231231235959.avi")));
    writeBytes(avi("240601092000.avi"), {});
    // Not recording names: left alone.
    for (const char* other : {"notes.avi", "2406010930.avi", "241399000000.avi", "x.avi.repair"})
        ASSERT_TRUE(QFile::copy(crashedCopy, avi(other)));
    // Left by a repair cut short.
    ASSERT_TRUE(QFile::copy(crashedCopy, avi(".240601091500.avi.repair")));

    const QByteArray finishedBytes = bytesOf(finished);
    const RecordingRepair::Outcome outcome = repair.run(folder);

    EXPECT_EQ(outcome.repaired, (QStringList{avi("240601080600.avi"), avi("240601091500.avi")}));
    EXPECT_EQ(outcome.unrepairable, QStringList{avi("240601080200.avi")});
    EXPECT_EQ(outcome.rowsRemoved, (QStringList{avi("240601080000.avi"), avi("240601080300.avi")}));
    EXPECT_EQ(outcome.filesRemoved,
              (QStringList{avi("240601080300.avi"), avi("240601092000.avi")}));
    EXPECT_EQ(outcome.rowsAdded, (QStringList{avi("231231235959.avi"), avi("240601091500.avi")}));
    EXPECT_EQ(outcome.rowsFinished, 2);

    const std::vector<Row> expected = {
        {2,
         "2024-06-01 08:01:00",
         "2024-06-01",
         "240601080100.avi",
         avi("240601080100.avi"),
         1,
         {}},
        {3,
         "2024-06-01 08:02:00",
         "2024-06-01",
         "240601080200.avi",
         avi("240601080200.avi"),
         1,
         {}},
        {5,
         "2024-06-01 08:04:00",
         "2024-06-01",
         "240601080400.avi",
         avi("240601080400.avi"),
         1,
         {}},
        {6,
         "2024-06-01 08:05:00",
         "2024-06-01",
         "240601080500.avi",
         folder + "//240601080500.avi",
         1,
         {}},
        {7,
         "2024-06-01 08:06:00",
         "2024-06-01",
         "240601080600.avi",
         avi("240601080600.avi"),
         1,
         {}},
        {8,
         "2023-12-31 23:59:59",
         "2023-12-31",
         "231231235959.avi",
         avi("231231235959.avi"),
         1,
         {}},
        {9,
         "2024-06-01 09:15:00",
         "2024-06-01",
         "240601091500.avi",
         avi("240601091500.avi"),
         1,
         {}},
    };
    EXPECT_EQ(rows(), expected);

    EXPECT_EQ(bytesOf(avi("240601080100.avi")), finishedBytes) << "a closed file is not touched";
    EXPECT_EQ(bytesOf(avi("231231235959.avi")), finishedBytes);
    EXPECT_EQ(bytesOf(avi("240601080200.avi")), garbage) << "an unreadable file stays as it is";
    EXPECT_EQ(readAvi(avi("240601091500.avi")).pts.size(), 40u);
    EXPECT_TRUE(AviIndexRepair::isFinished(avi("240601080600.avi")));
    EXPECT_EQ(readAvi(avi("240601080600.avi")).pts.size(), 40u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"231231235959.avi", "240601080100.avi", "240601080200.avi",
                           "240601080500.avi", "240601080600.avi", "240601091500.avi",
                           "2406010930.avi", "241399000000.avi", "notes.avi", "x.avi.repair"}));

    const QStringList report = reportLines();
    EXPECT_EQ(report.size(), 8) << report.join('\n').toStdString();
    for (const QString& path :
         outcome.repaired + outcome.unrepairable + outcome.rowsAdded + outcome.rowsRemoved)
        EXPECT_TRUE(std::any_of(report.begin(), report.end(), [&](const QString& line) {
            return line.contains(path);
        })) << path.toStdString();
}

// Each camera records into its folder under the recording folder: its rows
// left open are finished and its files without a row entered as its own.
TEST_F(Repair, TheCamerasFoldersAreRepairedAndTheirFilesNamedAfterTheirCamera) {
    const QString finished = dir.file(QStringLiteral("finished.avi"));
    const QString crashed = dir.file(QStringLiteral("crashed.avi"));
    recordWithCrash(QStringLiteral("msvc"), finished, crashed, Cut::InFrame);
    const QString yard = QStringLiteral("院子: 北/1"); // its folder: "院子_ 北_1"
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("院子_ 北_1")));
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Gate")));
    const QString open = folder + QStringLiteral("/院子_ 北_1/240601080000.avi");
    const QString orphan = folder + QStringLiteral("/院子_ 北_1/240601090000.avi");
    const QString unknown = folder + QStringLiteral("/Gate/240601100000.avi");
    for (const QString& path : {open, orphan, unknown})
        ASSERT_TRUE(QFile::copy(crashed, path));
    ASSERT_TRUE(QFile::copy(crashed, folder + QStringLiteral("/Gate/.240601100000.avi.repair")));
    store::insertRecording(db, QDateTime(QDate(2024, 6, 1), QTime(8, 0)),
                           QStringLiteral("240601080000.avi"), open, yard);

    const RecordingRepair::Outcome outcome = repair.run(folder);

    EXPECT_EQ(outcome.rowsFinished, 1);
    EXPECT_EQ(outcome.rowsAdded, (QStringList{unknown, orphan})) << "folder by folder, by name";
    for (const QString& path : {open, orphan, unknown})
        EXPECT_TRUE(AviIndexRepair::isFinished(path)) << path.toStdString();
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].sxt, yard);
    EXPECT_EQ(r[1].strpath, unknown);
    EXPECT_EQ(r[1].sxt, QStringLiteral("Gate")) << "named after its folder";
    EXPECT_EQ(r[2].strpath, orphan);
    EXPECT_EQ(r[2].sxt, yard) << "the camera whose folder it is";
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Gate/.240601100000.avi.repair")));
}

TEST(RecordingRepairFile, ANonRegularFileIsNeverOpened) {
    TempDir dir;
    const QString fifo = dir.file(QStringLiteral("240601080000.avi"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(AviIndexRepair::isFinished(fifo));
    EXPECT_THROW(AviIndexRepair::rebuildIndex(fifo), RepairError);
}

} // namespace
