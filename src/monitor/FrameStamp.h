#pragma once

#include <QDateTime>
#include <QString>

class QImage;

// The date-time stamp burned into every live frame: "yyyy-MM-dd H:mm:ss",
// the time left out when the moment is exactly midnight.
QString frameStampText(const QDateTime& now);

// Draws the stamp in white at the top-left corner (0, 0) of the picture with
// no background, in the default font; it becomes part of the pixels. The text
// is rendered once while it stays the same (a second of frames) and blended
// into each RGB888 frame; other formats are painted on directly. Returns the
// part of the picture the stamp may change as it was before (top-left at
// (0, 0)), for removeFrameStamp(). User-interface thread only.
QImage drawFrameStamp(QImage& picture, const QString& text);

// Puts back what drawFrameStamp() returned: the picture as it was before.
void removeFrameStamp(QImage& picture, const QImage& under);
