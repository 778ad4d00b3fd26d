#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Thumbnails of alarm snapshots, decoded small.
//
// A JPEG is decoded through libjpeg-turbo's scaled decoding at 1/1, 1/2, 1/4
// or 1/8 of its size: the smallest of these that still covers the thumbnail
// the picture fills in its box, so that the last smooth step down only ever
// shrinks. A picture that libjpeg cannot read (another format under a .jpg
// name) is read by Qt's image reader, scaled the same way.
//
// The result keeps the picture's proportions and fits inside the box
// (150 x 150 on the wall); a null image when the path is not a regular file
// or the file is not a picture. No file other than a regular file is opened.
//
// Any thread may call these; they share no state.
namespace ThumbnailDecoder {

inline constexpr int kBoxSide = 150;

// The size of a picture of `full` size fitted into `box`, proportions kept,
// never larger than the picture itself and never less than 1 pixel a side.
QSize fittedSize(const QSize& full, const QSize& box);

// The denominator (1, 2, 4 or 8) of libjpeg's scaled decoding for a picture
// of `full` size shown fitted into `box`: the largest one whose decoded size
// (rounded up, as libjpeg rounds) is still at least the fitted size.
int scaleDenominator(const QSize& full, const QSize& box);

QImage decode(const QString& path, const QSize& box = QSize(kBoxSide, kBoxSide));

// The whole picture at full size through libjpeg (what the thumbnails avoid;
// the benchmark compares with it). A null image on any failure.
QImage decodeFullSize(const QString& path);

} // namespace ThumbnailDecoder
