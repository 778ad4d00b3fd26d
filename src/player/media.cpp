/*
 * Turns each player operation into an MCI command string for Mci::mciSendStringA. Action commands
 * go through action(), which sends with no reply area. On failure it asks for the error text of
 * m_lastError and places it in m_reply. Queries go through query(), which lets the device write
 * its reply into m_reply and parses it with toInteger(). The length queries first switch the
 * device's time format with send(), and that format stays in force for later position and seek
 * commands.
 */
#include "player/media.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The one success value of every action operation; succeeded() compares against it.
const QString kOk = QStringLiteral("ok");

} // namespace

Media::Media(Mci& mci, ClientSize clientSize) : m_mci(mci), m_clientSize(std::move(clientSize)) {}

QString Media::ShortPath(const QString& path) {
    const QFileInfo info(path);
    // An empty or nonexistent path gives the literal "错误", and the open operations put that into
    // the command as if it were the path.
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("错误");
    const QString full = info.absoluteFilePath();
    // Any whitespace character, tabs included, triggers quoting. For example, C:/My Videos/a.avi
    // becomes "C:/My Videos/a.avi" with the quotes, while C:/v/a.avi stays bare.
    const bool blanks = std::any_of(full.begin(), full.end(), [](QChar c) { return c.isSpace(); });
    return blanks ? QLatin1Char('"') + full + QLatin1Char('"') : full;
}

bool Media::succeeded(const QString& reply) {
    return reply == kOk;
}

QString Media::action(const QString& command) {
    // On success m_reply is not written, so reply() still holds whatever an earlier command left
    // there.
    m_lastError = m_mci.mciSendStringA(command, nullptr, 0, 0);
    if (m_lastError == 0)
        return kOk;
    m_mci.mciGetErrorStringA(m_lastError, m_reply.data(), kReplySize);
    return reply();
}

int Media::query(const QString& command) {
    // The reply lands in m_reply. A nonzero code returns -1 before any parsing, so only a
    // successful reply can throw.
    m_lastError = m_mci.mciSendStringA(command, m_reply.data(), kReplySize, 0);
    if (m_lastError != 0)
        return -1;
    return toInteger(reply());
}

int Media::toInteger(const QString& text) {
    bool ok = false;
    // Base 10 only. "125000" gives 125000, while "12 ms" or an empty reply throws.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw MciReplyError(QStringLiteral("“%1”不是有效的整数").arg(text));
    return value;
}

int Media::send(const QString& command, bool withReply, quintptr callbackWindow) {
    // With withReply set, the device's answer is left in m_reply for the caller to read through
    // reply().
    m_lastError = withReply
                      ? m_mci.mciSendStringA(command, m_reply.data(), kReplySize, callbackWindow)
                      : m_mci.mciSendStringA(command, nullptr, 0, callbackWindow);
    return m_lastError;
}

QString Media::MciOpen(const QString& alias, const QString& file, const QString& deviceType) {
    // m_lastCommand is stored before sending, so it names the failed command when action() returns
    // an error text.
    m_lastCommand = QStringLiteral("open ") + ShortPath(file) + QStringLiteral(" type ") +
                    deviceType + QStringLiteral(" Alias ") + alias;
    return action(m_lastCommand);
}

QString Media::MciOpenInWindow(quintptr parent, const QString& alias, const QString& file,
                               const QString& deviceType) {
    // The style number is passed as written. The parent handle goes in as a decimal number.
    m_lastCommand = QStringLiteral("open ") + ShortPath(file) + QStringLiteral(" type ") +
                    deviceType + QStringLiteral(" Alias ") + alias + QStringLiteral(" parent ") +
                    QString::number(parent) + QStringLiteral(" Style ") +
                    QStringLiteral("1073741824") + QStringLiteral(" shareable");
    return action(m_lastCommand);
}

QString Media::MciPlay(const QString& alias) {
    m_lastCommand = QStringLiteral("play ") + alias;
    return action(m_lastCommand);
}

QString Media::MciPause(const QString& alias) {
    // Pause, resume, stop, close and seek do not update m_lastCommand, which keeps the last open,
    // play, volume or source command.
    return action(QStringLiteral("Pause ") + alias);
}

QString Media::MciResume(const QString& alias) {
    return action(QStringLiteral("Resume ") + alias);
}

QString Media::MciStop(const QString& alias) {
    return action(QStringLiteral("Stop ") + alias);
}

QString Media::MciClose(const QString& alias) {
    return action(QStringLiteral("Close ") + alias);
}

QString Media::MciSeek(const QString& alias, int position) {
    return action(QStringLiteral("seek ") + alias + QStringLiteral(" to ") +
                  QString::number(position));
}

int Media::MciLengthMs(const QString& alias) {
    // The result of the format switch lands in m_lastError, and the query that follows overwrites
    // it. Only the length query's outcome is reported.
    send(QStringLiteral("set ") + alias + QStringLiteral(" time format milliseconds"), true);
    return query(QStringLiteral("status ") + alias + QStringLiteral(" length"));
}

int Media::MciLengthFrames(const QString& alias) {
    send(QStringLiteral("set ") + alias + QStringLiteral(" time format frames"), true);
    return query(QStringLiteral("status ") + alias + QStringLiteral(" length"));
}

int Media::MciPosition(const QString& alias) {
    // The position comes in whichever time format MciLengthMs or MciLengthFrames set last.
    return query(QStringLiteral("status ") + alias + QStringLiteral(" position"));
}

QString Media::MciPutWindow(quintptr window, const QString& alias, int x, int y, int width,
                            int height) {
    // A zero in either dimension replaces both. For example, width 0 and height 300 with a 640x480
    // client gives "640 480". Without a ClientSize function the zeros are sent as they are.
    if ((width == 0 || height == 0) && m_clientSize) {
        const QSize client = m_clientSize(window);
        width = client.width();
        height = client.height();
    }
    return action(QStringLiteral("put ") + alias + QStringLiteral(" window at ") +
                  QString::number(x) + QLatin1Char(' ') + QString::number(y) + QLatin1Char(' ') +
                  QString::number(width) + QLatin1Char(' ') + QString::number(height));
}

int Media::MciWhere(const QString& alias, const QString& which) {
    const QString w = which.toLower();
    // The check comes before any command, so an unknown `which` leaves m_lastError and m_reply
    // untouched.
    if (w != QLatin1String("cx") && w != QLatin1String("cy"))
        return -1;
    m_lastError =
        m_mci.mciSendStringA(QStringLiteral("Where ") + alias + QStringLiteral(" destination"),
                             m_reply.data(), kReplySize, 0);
    if (m_lastError != 0)
        return -1;
    // "left top width height": the height is what is left after the third
    // blank, the width lies between the second and the third.
    const QString text = reply();
    // Each parse failure reports the whole reply text.
    const auto notFour = [&] {
        return MciReplyError(QStringLiteral("“%1”不是有效的整数").arg(text));
    };
    // "0 0 320 240" traces as follows: first=1 leaves "0 320 240", second=1 leaves "320 240",
    // third=3, so the width is 320 and the height is 240. Everything after the third blank is the
    // height, so a fifth field makes toInteger throw.
    const auto first = text.indexOf(QLatin1Char(' '));
    if (first < 0)
        throw notFour();
    const QString afterFirst = text.mid(first + 1);
    const auto second = afterFirst.indexOf(QLatin1Char(' '));
    if (second < 0)
        throw notFour();
    const QString afterSecond = afterFirst.mid(second + 1);
    const auto third = afterSecond.indexOf(QLatin1Char(' '));
    if (third < 0)
        throw notFour();
    const int width = toInteger(afterSecond.left(third));
    const int height = toInteger(afterSecond.mid(third + 1));
    return w == QLatin1String("cx") ? width : height;
}

QString Media::MciSetVolume(const QString& alias, int percent) {
    // The device takes ten times the percent. For example, 75 sends "Volume to 750".
    if (percent < 0 || percent > 100)
        return QStringLiteral("音量设置超出范围");
    m_lastCommand = QStringLiteral("setaudio ") + alias + QStringLiteral(" Volume to ") +
                    QString::number(percent * 10);
    return action(m_lastCommand);
}

QString Media::MciSetSource(const QString& alias, const QString& source) {
    // The source text goes into the command unchecked.
    m_lastCommand = QStringLiteral("Setaudio ") + alias + QStringLiteral(" source to ") + source;
    return action(m_lastCommand);
}
