#pragma once

#include <QImage>
#include <cstddef>

// Decodes one JPEG picture held in memory (a frame of a Motion-JPEG video)
// straight into `picture`, an RGB888 image of the JPEG's own size, row by
// row: libjpeg-turbo turns YCbCr into RGB as it goes, so there is no picture
// in between. Grey JPEGs come out as equal R, G and B; damaged data decodes
// as far as libjpeg gets (the rest as libjpeg fills it).
//
// False, with the picture's content undefined, when the data is no JPEG that
// libjpeg decodes (CMYK, a stream cut before its first row) or when its size
// is not the picture's (one field of an interlaced frame). Any thread may
// call it; it shares no state between calls.
bool decodeJpegInto(const unsigned char* data, std::size_t size, QImage& picture);
