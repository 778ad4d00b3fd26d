// The Motion-JPEG frame reader. The buffer is one frame. Its size is taken
// from its header, as libjpeg reads it, and the frame is decoded into a
// picture of that size (small ones only: a few kilobytes may claim 65535 x
// 65535). No frame may crash the reader or write outside the picture; a
// picture of another size is refused; a decoded picture keeps its size and
// format, every pixel of it comes from the frame (two pictures filled
// differently come out the same), a grey frame gives equal R, G and B, and
// a copy of the picture made before the call is not written to.
#include "FuzzInput.h"
#include "platform/imaging/JpegErrorManager.h"
#include "platform/imaging/JpegReader.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr long kMostPixels = 256 * 256;

// libjpeg is not instrumented, so libFuzzer sees none of its branches. What
// it reports (the code of each warning, and of the error that stopped it)
// and the kind of frame it read (progressive, arithmetic coding, components,
// sampling, restart markers, markers seen) are handed to libFuzzer as
// features of their own, so that an input that takes libjpeg somewhere new
// is kept and mutated further.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t g_libjpegSeen[1024];

void seen(int feature) {
    g_libjpegSeen[static_cast<unsigned>(feature) % sizeof g_libjpegSeen] = 1;
}

void seenFrame(const jpeg_decompress_struct& cinfo) {
    seen(768 + (cinfo.progressive_mode ? 1 : 0) + (cinfo.arith_code ? 2 : 0) +
         4 * std::min(cinfo.num_components - 1, 3) + (cinfo.restart_interval > 0 ? 16 : 0) +
         (cinfo.saw_Adobe_marker ? 32 : 0) + (cinfo.saw_JFIF_marker ? 64 : 0));
    for (int c = 0; c < std::min(cinfo.num_components, 2); ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        seen(896 + 16 * c + 4 * ((comp.h_samp_factor - 1) & 3) + ((comp.v_samp_factor - 1) & 3));
    }
    seen(928 + cinfo.data_precision);
}

struct Header {
    int width = 0;
    int height = 0;
    int components = 0;
};

struct Probe {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
};

// Reads the header as libjpeg does and, for a small frame, decodes it into
// a row of its own, only to learn what libjpeg says about it.
bool probe(Probe* job, const uint8_t* data, size_t size, Header* header) {
    jpeg_decompress_struct& cinfo = job->cinfo;
    job->err.attach(*reinterpret_cast<jpeg_common_struct*>(&cinfo));
    job->err.pub.emit_message = [](j_common_ptr common, int level) {
        if (level < 0)
            seen(256 + common->err->msg_code);
    };
    if (setjmp(job->err.jump)) {
        seen(512 + job->err.pub.msg_code);
        jpeg_destroy_decompress(&cinfo);
        return header->width > 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    header->width = static_cast<int>(cinfo.image_width);
    header->height = static_cast<int>(cinfo.image_height);
    header->components = cinfo.num_components;
    seenFrame(cinfo);
    if (long{header->width} * header->height <= kMostPixels) {
        jpeg_start_decompress(&cinfo);
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
            cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, row, 1);
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool decode(const QByteArray& bytes, QImage& picture) {
    return decodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()), picture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& bytes = input.all();

    Probe job;
    Header header;
    if (!probe(&job, data, size, &header) || header.width <= 0 || header.height <= 0 ||
        long{header.width} * header.height > kMostPixels) {
        // No frame of that size, or none at all: a small picture is refused.
        QImage picture(16, 16, QImage::Format_RGB888);
        picture.fill(Qt::red);
        if (decode(bytes, picture))
            std::abort();
        return 0;
    }

    const QSize frameSize(header.width, header.height);
    QImage dark(frameSize, QImage::Format_RGB888);
    dark.fill(QColor(0, 0, 0));
    const QImage copy = dark; // shares the pixels until one of them is written
    QImage light(frameSize, QImage::Format_RGB888);
    light.fill(QColor(255, 255, 255));
    const bool darkDone = decode(bytes, dark);
    const bool lightDone = decode(bytes, light);
    if (darkDone != lightDone)
        std::abort();
    for (int y = 0; y < copy.height(); ++y) {
        const uchar* row = copy.constScanLine(y);
        for (qsizetype i = 0; i < 3 * qsizetype{copy.width()}; ++i)
            if (row[i] != 0)
                std::abort();
    }
    if (darkDone) {
        if (dark.size() != frameSize || dark.format() != QImage::Format_RGB888 || dark != light)
            std::abort();
        if (header.components == 1) {
            for (int y = 0; y < dark.height(); ++y) {
                const uchar* p = dark.constScanLine(y);
                for (int x = 0; x < dark.width(); ++x, p += 3)
                    if (p[0] != p[1] || p[1] != p[2])
                        std::abort();
            }
        }
    }

    // A picture one column or one row off is refused.
    for (const QSize other :
         {QSize(header.width + 1, header.height), QSize(header.width, header.height + 1)}) {
        QImage wrong(other, QImage::Format_RGB888);
        wrong.fill(Qt::black);
        if (decode(bytes, wrong))
            std::abort();
    }
    return 0;
}
