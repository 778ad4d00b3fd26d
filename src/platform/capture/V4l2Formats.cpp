/*
 * Turns the kernel structures a V4L2 driver fills in into what the program shows: format lists,
 * controls, frame rates, node names and RGB pictures. None of the functions opens a device or
 * keeps state. formatsFromDriver names each format through subtypeName, controlFromDriver names
 * each control through driverText, and imageFromRgb24 copies one captured buffer into a picture.
 */
#include "platform/capture/V4l2Formats.h"

#include "platform/capture/FramePool.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

QString subtypeName(quint32 fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return QStringLiteral("YUY2");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return QStringLiteral("MJPG");
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return QStringLiteral("RGB24");
    case V4L2_PIX_FMT_YUV420:
        return QStringLiteral("I420");
    case V4L2_PIX_FMT_YVU420:
        return QStringLiteral("YV12");
    case V4L2_PIX_FMT_NV12:
        return QStringLiteral("NV12");
    case V4L2_PIX_FMT_UYVY:
        return QStringLiteral("UYVY");
    case V4L2_PIX_FMT_GREY:
        return QStringLiteral("Y800");
    case V4L2_PIX_FMT_H264:
        return QStringLiteral("H264");
    default:
        break;
    }
    // The fourcc holds its first character in the lowest byte, so shifting by 0, 8, 16 and 24
    // reads the four characters in order. One unprintable byte makes the whole name empty, and
    // trailing blanks are trimmed off.
    QString text;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<char>((fourcc >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e)
            return {};
        text += QLatin1Char(c);
    }
    return text.trimmed();
}

QList<VideoFormat> formatsFromDriver(const QList<DriverFormat>& formats,
                                     const std::optional<v4l2_pix_format>& current) {
    QList<VideoFormat> result;
    for (const DriverFormat& format : formats) {
        // Skipping emulated formats leaves only the ones the camera sends itself.
        if (format.description.flags & V4L2_FMT_FLAG_EMULATED)
            continue;
        const QString subtype = subtypeName(format.description.pixelformat);
        const auto add = [&](__u32 minW, __u32 minH, __u32 maxW, __u32 maxH) {
            result.append({subtype, static_cast<int>(minW), static_cast<int>(minH),
                           static_cast<int>(maxW), static_cast<int>(maxH)});
        };
        // A format without enumerated sizes gets one fixed-size entry only when it is the current
        // format; otherwise it adds nothing.
        if (format.sizes.isEmpty()) {
            if (current && current->pixelformat == format.description.pixelformat)
                add(current->width, current->height, current->width, current->height);
            continue;
        }
        for (const v4l2_frmsizeenum& size : format.sizes) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(size.discrete.width, size.discrete.height, size.discrete.width,
                    size.discrete.height);
            } else {
                // A range is the only answer (index 0) the driver gives.
                add(size.stepwise.min_width, size.stepwise.min_height, size.stepwise.max_width,
                    size.stepwise.max_height);
                // A stepwise or continuous answer is the driver's only one, so the loop stops
                // after it.
                break;
            }
        }
    }
    return result;
}

std::optional<CaptureControl> controlFromDriver(const v4l2_queryctrl& control, int value,
                                                const QStringList& menuItems) {
    // Disabled and read-only controls are dropped before their type is looked at.
    if (control.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))
        return std::nullopt;
    CaptureControl result;
    switch (control.type) {
    case V4L2_CTRL_TYPE_INTEGER:
        result.kind = CaptureControl::Kind::Integer;
        break;
    case V4L2_CTRL_TYPE_BOOLEAN:
        result.kind = CaptureControl::Kind::Boolean;
        break;
    case V4L2_CTRL_TYPE_MENU:
        result.kind = CaptureControl::Kind::Menu;
        break;
    default:
        return std::nullopt;
    }
    result.id = control.id;
    result.name = driverText(control.name, sizeof control.name);
    result.minimum = control.minimum;
    result.maximum = control.maximum;
    // A step of 0 or less from the driver becomes 1.
    result.step = std::max(control.step, 1);
    result.defaultValue = control.default_value;
    result.value = value;
    if (result.kind == CaptureControl::Kind::Menu) {
        // The count is computed in qsizetype so that a wide range cannot overflow int, and max
        // below min gives 0. For example, min 0 and max 3 give 4 items: two names are padded with
        // two empty ones, and six names are cut to four.
        const qsizetype count =
            std::max<qsizetype>(0, qsizetype{control.maximum} - qsizetype{control.minimum} + 1);
        result.menuItems = menuItems.mid(0, count);
        while (result.menuItems.size() < count)
            result.menuItems.append(QString());
    }
    return result;
}

double frameRateFromTimePerFrame(const v4l2_fract& timePerFrame) {
    // Either part being zero falls back to 30 and avoids a division by zero. For example, 1/30
    // gives 30.0 and 1001/30000 gives about 29.97.
    if (timePerFrame.numerator == 0 || timePerFrame.denominator == 0)
        return 30;
    return static_cast<double>(timePerFrame.denominator) / timePerFrame.numerator;
}

QImage imageFromRgb24(const uchar* data, qsizetype size, int width, int height, int bytesPerLine,
                      FramePool* pool) {
    if (data == nullptr || width <= 0 || height <= 0)
        return {};
    // The last row needs only its own pixels, not a whole stride. For example, 640x480 with a
    // stride of 2048 needs 2048*479 + 1920 = 982912 bytes.
    const qsizetype rowBytes = qsizetype{width} * 3;
    const qsizetype stride = bytesPerLine > 0 ? bytesPerLine : rowBytes;
    if (stride < rowBytes || size < stride * (height - 1) + rowBytes)
        return {};
    QImage image =
        pool ? pool->take(QSize(width, height)) : QImage(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // Copying row by row drops the buffer's padding at the end of each line and respects the
    // picture's own line layout.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), data + stride * y, static_cast<std::size_t>(rowBytes));
    return image;
}

bool isVideoCaptureNode(const v4l2_capability& capability) {
    // The node's own capabilities are used when the driver reports them; otherwise the whole
    // device's capabilities are used.
    const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                        : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

QStringList videoNodeNames(const QStringList& deviceEntries) {
    // At most nine digits keeps toInt from overflowing. Sorting the (number, name) pairs puts
    // "video2" before "video10", which plain text order would not.
    static const QRegularExpression pattern(QStringLiteral("^video(\\d{1,9})$"));
    QList<std::pair<int, QString>> nodes;
    for (const QString& entry : deviceEntries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (match.hasMatch())
            nodes.append({match.captured(1).toInt(), entry});
    }
    std::sort(nodes.begin(), nodes.end());
    QStringList result;
    for (const auto& node : nodes)
        result.append(node.second);
    return result;
}

QString driverText(const __u8* text, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(text);
    // qstrnlen stops at the first NUL or at the field's size, so a field filled to the brim
    // without a NUL still stays bounded.
    return QString::fromUtf8(chars, static_cast<qsizetype>(qstrnlen(chars, size)));
}
