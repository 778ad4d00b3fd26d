/*
 * Decodes a JPEG held in memory straight into an existing RGB888 QImage of the same size.
 * libjpeg's fatal errors are turned into a jump back into decode(), which then returns false.
 */
#include "platform/imaging/JpegReader.h"

#include "platform/imaging/JpegErrorManager.h"

namespace {

// Everything decode() uses after a jump lives here, behind a pointer.
struct Decoding {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
};

bool decode(Decoding* job, const unsigned char* data, std::size_t size, QImage* picture) {
    jpeg_decompress_struct& cinfo = job->cinfo;
    job->err.attach(*reinterpret_cast<jpeg_common_struct*>(&cinfo));
    // A fatal libjpeg error lands here with a nonzero value, and the half-made decompressor is
    // destroyed.
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Refuses the data before any row is written when its size differs from the picture's or its
    // colour space is not YCbCr, grayscale or RGB.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        cinfo.image_width != JDIMENSION(picture->width()) ||
        cinfo.image_height != JDIMENSION(picture->height()) ||
        (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_GRAYSCALE &&
         cinfo.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // JCS_EXT_RGB writes three bytes per pixel in R, G, B order, which is the layout of
    // Format_RGB888.
    cinfo.out_color_space = JCS_EXT_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture->scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

bool decodeJpegInto(const unsigned char* data, std::size_t size, QImage& picture) {
    if (!data || size == 0 || picture.isNull() || picture.format() != QImage::Format_RGB888)
        return false;
    // Rows are written where they lie: the picture must not be shared.
    picture.detach();
    Decoding job;
    return decode(&job, data, size, &picture);
}
