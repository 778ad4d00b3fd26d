#include "archive/ThumbnailDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ThumbnailDecoder {

QSize fittedSize(const QSize& full, const QSize& box) {
    if (full.isEmpty() || box.isEmpty())
        return {};
    if (full.width() <= box.width() && full.height() <= box.height())
        return full;
    QSize fitted = full.scaled(box, Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

int scaleDenominator(const QSize& full, const QSize& box) {
    const QSize target = fittedSize(full, box);
    if (target.isEmpty())
        return 1;
    for (int d : {8, 4, 2}) {
        const int w = (full.width() + d - 1) / d;
        const int h = (full.height() + d - 1) / d;
        if (w >= target.width() && h >= target.height())
            return d;
    }
    return 1;
}

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr, int) {
    // Warnings of damaged files are not worth a line on the terminal.
}

// Decodes the whole file content with libjpeg at 1/denominator (0: choose
// for `box`). Kept free of objects with destructors between setjmp and the
// calls that may jump back to it.
QImage decodeJpeg(const QByteArray& data, const QSize& box, bool fullSize) {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = onError;
    errors.pub.emit_message = onMessage;
    QImage* volatile result = nullptr;

    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete result;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);

    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = fullSize
                            ? 1
                            : static_cast<unsigned>(scaleDenominator(
                                  QSize(int(cinfo.image_width), int(cinfo.image_height)), box));
    if (!fullSize) {
        // A thumbnail does not need the exact transform.
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&cinfo);

    result = new QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (result->isNull())
        std::longjmp(errors.jump, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = result->scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    QImage image = std::move(*result);
    delete result;
    return image;
}

// Reads a regular file whole; an empty array for anything else.
QByteArray readRegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage shrinkInto(const QImage& image, const QSize& box) {
    if (image.isNull())
        return {};
    const QSize target = fittedSize(image.size(), box);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage decode(const QString& path, const QSize& box) {
    const QByteArray data = readRegularFile(path);
    if (data.isEmpty())
        return {};
    QImage image = decodeJpeg(data, box, false);
    // What libjpeg cannot read of a JPEG, Qt's reader (libjpeg too) cannot
    // either; only another format gets a second try.
    const bool isJpeg = data.startsWith(QByteArrayLiteral("\xff\xd8"));
    if (image.isNull() && !isJpeg) {
        QImageReader reader(path);
        const QSize full = reader.size();
        if (full.isValid())
            reader.setScaledSize(fittedSize(full, box));
        image = reader.read();
    }
    return shrinkInto(image, box);
}

QImage decodeFullSize(const QString& path) {
    const QByteArray data = readRegularFile(path);
    if (data.isEmpty())
        return {};
    return decodeJpeg(data, QSize(), true);
}

} // namespace ThumbnailDecoder
