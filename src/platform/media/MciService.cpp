/*
 * Interprets media control command strings. mciSendStringA splits a command into words, drops
 * "wait" and "notify" and hands a Command to execute(). execute() routes "open" to open(), an open
 * alias to deviceCommand(), "set cdaudio" to the tray and "all" to every open device. Open devices
 * live in m_devices under their lower-cased alias, each one an OpenDevice that pairs the player
 * with the time format and rectangles the commands set on it. Numbers cross the interface in the
 * current time format, and OpenDevice converts them to and from the seconds the device uses.
 */
#include "platform/media/MciService.h"

#include "platform/media/MciDevice.h"
#include "platform/media/MpvDevice.h"

#include <QFileInfo>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

QString lower(const QString& word) {
    return word.toLower();
}

bool isWord(const QString& word, const char* expected) {
    return word.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Splits a command into words at blanks; a word that starts with a double
// quote runs to the next double quote, which may enclose blanks. False for
// a quote that is not closed.
bool splitWords(const QString& command, QStringList& words) {
    int i = 0;
    const int n = static_cast<int>(command.size());
    while (i < n) {
        while (i < n && command.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        // A quoted word loses its quotes and keeps its blanks: open "a b.mpg" alias x gives the
        // words open, a b.mpg, alias and x. A quote inside an unquoted word, as in a"b, stays part
        // of that word.
        if (command.at(i) == QLatin1Char('"')) {
            const auto end = command.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                return false;
            words << command.mid(i + 1, end - i - 1);
            // Scanning resumes right after the closing quote, and a character there that is not a
            // blank starts the next word, so "a"b splits into a and b.
            i = static_cast<int>(end) + 1;
        } else {
            const int start = i;
            while (i < n && !command.at(i).isSpace())
                ++i;
            words << command.mid(start, i - start);
        }
    }
    return true;
}

std::optional<qint64> toInteger(const QString& word) {
    bool ok = false;
    // Only a decimal number parses. A word such as "12ms", an empty word or a number beyond qint64
    // gives nullopt.
    const qint64 value = word.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// One command as sent: the verb, the device name and the words after it
// ("wait" and "notify" removed).
struct MciService::Command {
    QString verb;       // lower case
    QString device;     // as written
    QStringList args;   // as written
    // Kept beside args so that keyword tests compare lower case while values such as an alias or a
    // file keep their spelling.
    QStringList lowers; // args in lower case
};

// A device as this service holds it: the device and what the commands set
// on it (time format, the rectangles of "put").
struct MciService::OpenDevice {
    std::unique_ptr<MciDevice> device;
    // Set by "set ... time format frames". While it is set, every number the commands take or give
    // counts frames at the device's frame rate; otherwise it counts milliseconds.
    bool frames = false;
    // Only recorded by "put" and reported back by "where"; nothing here passes these rectangles to
    // the device.
    std::optional<QRect> window;
    std::optional<QRect> destination;

    double unitsPerSecond() const { return frames ? device->frameRate() : 1000.0; }
    // In milliseconds, 1.5 s becomes 1500 units. In frames at 25 a second it becomes llround(37.5)
    // = 38, because llround rounds halves away from zero.
    qint64 toUnits(double seconds) const { return std::llround(seconds * unitsPerSecond()); }
    // Converts back to seconds without rounding: 38 frames at 25 a second are 1.52 s.
    double secondsOf(qint64 units) const { return static_cast<double>(units) / unitsPerSecond(); }
    // Length and position in the current time format.
    qint64 length() const { return toUnits(device->duration()); }
    qint64 position() { return toUnits(device->position()); }
    // A size that is not valid, such as QSize()'s -1 by -1, gives an empty QRect, which "where"
    // reports as 0 0 0 0.
    QRect nativeRect() const {
        const QSize size = device->pictureSize();
        return size.isValid() ? QRect(QPoint(0, 0), size) : QRect();
    }
};

MciService::MciService() : MciService(MciServiceOptions{}) {}

// The factory captures a copy of the options, so every "open" builds its MpvDevice from the
// options given here.
MciService::MciService(MciServiceOptions options)
    : MciService(options, [options] { return std::make_unique<MpvDevice>(options); }) {}

// The factory runs once per "open", never at construction; the tray keeps only the device path
// from the options.
MciService::MciService(MciServiceOptions options, DeviceFactory makeDevice)
    : m_makeDevice(std::move(makeDevice)), m_tray(options.cdDevice) {}

MciService::~MciService() = default;

int MciService::mciSendStringA(const QString& command, char* reply, int replySize,
                               quintptr callbackWindow) {
    Q_UNUSED(callbackWindow); // no completion notices are sent
    // The reply buffer is emptied first, so a failing command leaves an empty string instead of
    // whatever the caller's buffer held.
    if (reply && replySize > 0)
        reply[0] = '\0';

    QStringList words;
    // An unclosed quote fails before any word is looked at, and a command of only blanks gives
    // MciErrUnknownCommand.
    if (!splitWords(command, words))
        return MciErrBadParameter;
    if (words.isEmpty())
        return MciErrUnknownCommand;
    Command c;
    c.verb = lower(words.at(0));
    // The second word is always taken as the device, even "all" or "cdaudio". A command such as
    // "play" alone leaves the device empty, which execute() rejects.
    if (words.size() > 1)
        c.device = words.at(1);
    for (int i = 2; i < words.size(); ++i) {
        // These words are dropped at any position after the device, so "play m wait from 10" is
        // read as "play m from 10".
        if (isWord(words.at(i), "wait") || isWord(words.at(i), "notify"))
            continue;
        c.args << words.at(i);
        c.lowers << lower(words.at(i));
    }

    QString text;
    const int rc = execute(c, text);
    // Only a successful command writes its reply; on failure the buffer keeps the empty string set
    // above.
    if (rc == MciOk)
        copyReply(text, reply, replySize);
    return rc;
}

int MciService::execute(Command& c, QString& reply) {
    static const QStringList verbs = {
        QStringLiteral("open"),   QStringLiteral("play"), QStringLiteral("pause"),
        QStringLiteral("resume"), QStringLiteral("stop"), QStringLiteral("close"),
        QStringLiteral("seek"),   QStringLiteral("set"),  QStringLiteral("status"),
        QStringLiteral("where"),  QStringLiteral("put"),  QStringLiteral("setaudio"),
    };
    // An unknown verb is rejected before the device name is checked, so "foo" gives
    // MciErrUnknownCommand even without a device.
    if (!verbs.contains(c.verb))
        return MciErrUnknownCommand;
    if (c.device.isEmpty())
        return MciErrBadParameter;
    // "open" is handled first because its device word names a file, not an alias.
    if (c.verb == QLatin1String("open"))
        return open(c);

    // An open alias is checked before the special names, so a device opened under the alias
    // "cdaudio" receives "set cdaudio ..." itself.
    if (OpenDevice* d = find(c.device))
        return deviceCommand(*d, c, reply);
    if (c.verb == QLatin1String("set") && isWord(c.device, "cdaudio"))
        return doorCommand(c);
    if (isWord(c.device, "all")) {
        if (c.verb == QLatin1String("status") || c.verb == QLatin1String("where") ||
            c.verb == QLatin1String("put"))
            return MciErrCannotUseAll;
        // "close all" is handled here because the close branch of deviceCommand() erases the
        // device's entry from m_devices, which the loop below walks.
        if (c.verb == QLatin1String("close")) {
            if (!c.args.isEmpty())
                return MciErrBadParameter;
            // Erasing the entries destroys each OpenDevice and the device it owns.
            m_devices.clear();
            return MciOk;
        }
        // Every device gets the command even after one fails, and the first failure is returned.
        // With no device open, "play all" succeeds without doing anything.
        int result = MciOk;
        for (auto& [alias, device] : m_devices) {
            QString ignored;
            const int rc = deviceCommand(*device, c, ignored);
            if (result == MciOk)
                result = rc;
        }
        return result;
    }
    // Any other name that is not open ends here, including "cdaudio" with a verb other than "set".
    return MciErrDeviceNotOpen;
}

int MciService::open(Command& c) {
    std::optional<qint64> parent;
    // The file as written is the default alias. Because the map key is lower case, "open a.mpg"
    // can later be addressed as A.MPG too.
    QString alias = c.device;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& word = c.lowers.at(i);
        // "shareable" is the only keyword without a value; it is accepted and ignored.
        if (word == QLatin1String("shareable"))
            continue;
        // Every other keyword needs the following word as its value, so a keyword at the end, as
        // in "open f alias", is a bad parameter.
        if (i + 1 >= c.args.size())
            return MciErrBadParameter;
        // ++i consumes the value, so the loop resumes at the next keyword.
        const QString& value = c.args.at(++i);
        if (word == QLatin1String("type")) {
            if (!isWord(value, "mpegvideo"))
                return MciErrUnknownDeviceType;
        } else if (word == QLatin1String("alias")) {
            // A later alias replaces an earlier one.
            alias = value;
        } else if (word == QLatin1String("parent")) {
            bool ok = false;
            // The window id must be a plain decimal number; "parent 0x1F" is refused.
            const qulonglong handle = value.toULongLong(&ok, 10);
            if (!ok)
                return MciErrBadParameter;
            parent = static_cast<qint64>(handle);
        } else if (word == QLatin1String("style")) {
            // Only the child-window style is ever asked for, and the video
            // is always drawn inside the parent.
            if (!toInteger(value))
                return MciErrBadParameter;
        } else {
            return MciErrBadParameter;
        }
    }
    // The alias is checked before the file, so a taken alias is reported even when the file is
    // missing. "all" is kept for commands to every device.
    if (find(alias) || isWord(alias, "all"))
        return MciErrDuplicateAlias;
    // The file is looked up as written, with a relative name resolved against the current
    // directory. Only a regular file passes; a folder gives MciErrFileNotFound.
    const QFileInfo file(c.device);
    if (!file.isFile())
        return MciErrFileNotFound;

    auto opened = std::make_unique<OpenDevice>();
    // A factory that returns no device counts as a player failure.
    opened->device = m_makeDevice();
    if (!opened->device)
        return MciErrPlayerFailure;
    const int rc = opened->device->load(file.absoluteFilePath(), parent);
    // When the load fails, the new device is destroyed on return and never enters m_devices.
    if (rc != MciOk)
        return rc;
    // The key cannot collide here, because find() above checked the same lower-cased alias.
    m_devices.emplace(lower(alias), std::move(opened));
    return MciOk;
}

int MciService::doorCommand(Command& c) {
    // Only the two words "door open" or "door closed" are accepted, and the tray's own result code
    // is returned as it is.
    if (c.lowers.size() != 2 || c.lowers.at(0) != QLatin1String("door"))
        return MciErrBadParameter;
    if (c.lowers.at(1) == QLatin1String("open"))
        return m_tray.open();
    if (c.lowers.at(1) == QLatin1String("closed"))
        return m_tray.close();
    return MciErrBadParameter;
}

int MciService::deviceCommand(OpenDevice& d, Command& c, QString& reply) {
    const QStringList& a = c.lowers;
    // True when the lower-cased arguments are exactly the expected words, in order and count, so
    // is({"time", "format"}) does not match "time format frames".
    const auto is = [&](std::initializer_list<const char*> expected) {
        if (a.size() != static_cast<qsizetype>(expected.size()))
            return false;
        int i = 0;
        for (const char* word : expected)
            if (a.at(i++) != QLatin1String(word))
                return false;
        return true;
    };
    // A position in the current time format; start and end by name.
    const auto target = [&](const QString& word, int& rc) -> std::optional<double> {
        qint64 units = 0;
        if (word == QLatin1String("start")) {
            units = 0;
        } else if (word == QLatin1String("end")) {
            // "end" returns the duration itself and skips the unit conversion, so a position named
            // "end" is exact.
            return d.device->duration();
        } else if (auto n = toInteger(word)) {
            units = *n;
        } else {
            rc = MciErrBadParameter;
            return std::nullopt;
        }
        // A number is checked against the length in current units. For a 10.02 s file in
        // milliseconds the length is 10020, so both 10021 and -1 are out of range.
        if (units < 0 || units > d.length()) {
            rc = MciErrOutOfRange;
            return std::nullopt;
        }
        // The length maps to the exact duration, because secondsOf(length) can overshoot it. In
        // frames at 25 a second, 10.02 s is 250.5, rounded to 251, and 251 / 25 = 10.04 s.
        return units == d.length() ? d.device->duration() : d.secondsOf(units);
    };

    const QString& verb = c.verb;
    if (verb == QLatin1String("play")) {
        if (a.isEmpty())
            return d.device->play();
        // "play from" seeks and then plays. A failing seek returns its code before playing, so the
        // device does not start from its old place.
        if (a.size() == 2 && a.at(0) == QLatin1String("from")) {
            int rc = MciOk;
            const auto seconds = target(a.at(1), rc);
            if (!seconds)
                return rc;
            rc = d.device->seek(*seconds);
            return rc == MciOk ? d.device->play() : rc;
        }
        return MciErrBadParameter;
    }
    if (verb == QLatin1String("pause") || verb == QLatin1String("resume") ||
        verb == QLatin1String("stop") || verb == QLatin1String("close")) {
        // These verbs take no further words, so "stop m now" is a bad parameter.
        if (!a.isEmpty())
            return MciErrBadParameter;
        if (verb == QLatin1String("pause"))
            return d.device->pause();
        if (verb == QLatin1String("resume"))
            return d.device->resume();
        if (verb == QLatin1String("stop"))
            return d.device->stop();
        // Erasing the entry destroys the OpenDevice that d refers to, which is why the method
        // returns right after the erase.
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
            if (it->second.get() == &d) {
                m_devices.erase(it);
                break;
            }
        }
        return MciOk;
    }
    if (verb == QLatin1String("seek")) {
        // "seek" takes exactly "to" and one position, and the device is left parked there.
        if (a.size() != 2 || a.at(0) != QLatin1String("to"))
            return MciErrBadParameter;
        int rc = MciOk;
        const auto seconds = target(a.at(1), rc);
        return seconds ? d.device->seek(*seconds) : rc;
    }
    if (verb == QLatin1String("set")) {
        // Switching the format only changes how later numbers are read and written; the device's
        // place is unchanged.
        if (is({"time", "format", "milliseconds"}) || is({"time", "format", "ms"})) {
            d.frames = false;
            return MciOk;
        }
        if (is({"time", "format", "frames"})) {
            d.frames = true;
            return MciOk;
        }
        // "on" means sound, so it turns mute off.
        if (is({"audio", "all", "on"}))
            return d.device->setMute(false);
        if (is({"audio", "all", "off"}))
            return d.device->setMute(true);
        return MciErrBadParameter;
    }
    if (verb == QLatin1String("status")) {
        // Each answer is written to reply as text. Length and position use the current time
        // format: a 2.5 s file reads 2500 in milliseconds, or 60 at 24 frames a second.
        if (is({"length"}))
            reply = QString::number(d.length());
        else if (is({"position"}))
            reply = QString::number(d.position());
        else if (is({"mode"})) {
            switch (d.device->mode()) {
            case MciDevice::Mode::Playing:
                reply = QStringLiteral("playing");
                break;
            case MciDevice::Mode::Paused:
                reply = QStringLiteral("paused");
                break;
            case MciDevice::Mode::Stopped:
                reply = QStringLiteral("stopped");
                break;
            }
        } else if (is({"time", "format"}))
            reply = d.frames ? QStringLiteral("frames") : QStringLiteral("milliseconds");
        else if (is({"ready"}))
            reply = QStringLiteral("true");
        else if (is({"volume"}))
            reply = QString::number(d.device->volume());
        else
            return MciErrBadParameter;
        return MciOk;
    }
    if (verb == QLatin1String("where")) {
        QRect rect;
        // "destination" and "window" fall back to the picture's own rectangle until "put" sets
        // one; "source" is always that rectangle.
        if (is({"destination"}))
            rect = d.destination.value_or(d.nativeRect());
        else if (is({"source"}))
            rect = d.nativeRect();
        else if (is({"window"}))
            rect = d.window.value_or(d.nativeRect());
        else
            return MciErrBadParameter;
        // The reply has the form "x y width height", for example "0 0 640 480" for a 640 by 480
        // picture.
        reply = QStringLiteral("%1 %2 %3 %4")
                    .arg(rect.x())
                    .arg(rect.y())
                    .arg(rect.width())
                    .arg(rect.height());
        return MciOk;
    }
    if (verb == QLatin1String("put")) {
        // The words must be window or destination, then "at", then four numbers, six words in all.
        // The first word is checked only after the numbers parse.
        if (a.size() != 6 || a.at(1) != QLatin1String("at"))
            return MciErrBadParameter;
        int numbers[4] = {};
        for (int i = 0; i < 4; ++i) {
            const auto n = toInteger(a.at(i + 2));
            // Each number must fit an int. x and y may be negative, but a negative width or height
            // gives MciErrOutOfRange.
            if (!n || *n < INT_MIN || *n > INT_MAX)
                return MciErrBadParameter;
            numbers[i] = static_cast<int>(*n);
        }
        if (numbers[2] < 0 || numbers[3] < 0)
            return MciErrOutOfRange;
        const QRect rect(numbers[0], numbers[1], numbers[2], numbers[3]);
        if (a.at(0) == QLatin1String("window"))
            d.window = rect;
        else if (a.at(0) == QLatin1String("destination"))
            d.destination = rect;
        else
            return MciErrBadParameter;
        return MciOk;
    }
    if (verb == QLatin1String("setaudio")) {
        if (a.size() != 3 || a.at(1) != QLatin1String("to"))
            return MciErrBadParameter;
        // A volume that is not a number is a bad parameter, and one outside 0 to 1000 is out of
        // range: "setaudio m volume to 1001" gives MciErrOutOfRange.
        if (a.at(0) == QLatin1String("volume")) {
            const auto n = toInteger(a.at(2));
            if (!n)
                return MciErrBadParameter;
            if (*n < 0 || *n > 1000)
                return MciErrOutOfRange;
            return d.device->setVolume(static_cast<int>(*n));
        }
        if (a.at(0) == QLatin1String("source")) {
            static const QStringList sources = {QStringLiteral("stereo"), QStringLiteral("left"),
                                                QStringLiteral("right"), QStringLiteral("average")};
            if (!sources.contains(a.at(2)))
                return MciErrBadParameter;
            // The source is passed in lower case, as the list above holds it.
            return d.device->setSource(a.at(2));
        }
        return MciErrBadParameter;
    }
    return MciErrUnknownCommand;
}

MciService::OpenDevice* MciService::find(const QString& alias) const {
    // The alias is lower-cased before the lookup, so an alias matches whatever its case.
    const auto it = m_devices.find(lower(alias));
    return it == m_devices.end() ? nullptr : it->second.get();
}

QString MciService::errorText(int code) {
    // Each MciError has a fixed text, MciOk gives an empty one, and any other code gives a generic
    // text that carries the number.
    switch (code) {
    case MciOk:
        return {};
    case MciErrUnknownCommand:
        return QStringLiteral("无法识别的命令。");
    case MciErrBadParameter:
        return QStringLiteral("命令的参数缺失或无效。");
    case MciErrDeviceNotOpen:
        return QStringLiteral("指定的设备没有打开。");
    case MciErrFileNotFound:
        return QStringLiteral("找不到指定的文件。请确认路径和文件名是否正确。");
    case MciErrNotPlayable:
        return QStringLiteral("无法播放此文件：文件已损坏或格式不受支持。");
    case MciErrOutOfRange:
        return QStringLiteral("参数值超出了允许的范围。");
    case MciErrDuplicateAlias:
        return QStringLiteral("该别名已被使用，请先关闭它。");
    case MciErrUnknownDeviceType:
        return QStringLiteral("不支持的设备类型。");
    case MciErrCannotUseAll:
        return QStringLiteral("此命令不能用于 all 设备。");
    case MciErrNoCdDrive:
        return QStringLiteral("没有可以开关的光驱。");
    case MciErrPlayerFailure:
        return QStringLiteral("播放器无法完成此操作。");
    default:
        return QStringLiteral("未知的错误代码 %1。").arg(code);
    }
}

bool MciService::mciGetErrorStringA(int code, char* buffer, int size) {
    copyReply(errorText(code), buffer, size);
    // The text is written even for an unknown code, but only a known code, MciOk included, returns
    // true.
    return code == MciOk || (code >= MciErrUnknownCommand && code <= MciErrPlayerFailure);
}

void MciService::copyReply(const QString& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    const QByteArray bytes = text.toUtf8();
    // One byte is kept for the terminator, so with size 4 at most 3 bytes of text are copied.
    qsizetype n = std::min<qsizetype>(bytes.size(), size - 1);
    // Never end inside a multi-byte character.
    while (n > 0 && n < bytes.size() && (static_cast<unsigned char>(bytes.at(n)) & 0xC0) == 0x80)
        --n;
    // Continuation bytes have the form 10xxxxxx. With a three-byte character at offsets 2 to 4 and
    // size 4, n starts at 3, which is a continuation byte, and steps back to 2, so only the two
    // bytes before the character are copied.
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}
