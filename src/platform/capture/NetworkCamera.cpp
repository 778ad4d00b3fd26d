#include "platform/capture/NetworkCamera.h"

#include <QRegularExpression>
#include <QUrl>

namespace NetworkAddress {

namespace {

bool hasBlankOrBreak(const QString& text) {
    for (const QChar c : text) {
        // Any whitespace or control character counts, so tabs and line breaks are caught as well
        // as spaces.
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> problem(const QString& address) {
    if (address.isEmpty())
        return QStringLiteral("请填写摄像机地址。");
    if (hasBlankOrBreak(address))
        return QStringLiteral("摄像机地址中不能有空格或换行。");
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    const QString scheme = colon > 0 ? address.left(colon).toLower() : QString();
    if (scheme != QLatin1String("rtsp") && scheme != QLatin1String("http") &&
        scheme != QLatin1String("https"))
        return QStringLiteral("摄像机地址必须以 rtsp://、http:// 或 https:// 开头。");
    if (address.mid(colon, 3) != QLatin1String("://"))
        return QStringLiteral("摄像机地址必须以 rtsp://、http:// 或 https:// 开头。");
    // The authority: up to the first '/', '?' or '#' after "://".
    const QString rest = address.mid(colon + 3);
    qsizetype end = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QString authority = rest.left(end);
    // The host starts after the last '@', so an '@' inside a password does not cut the host short.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    QString host = authority;
    QString port;
    if (authority.startsWith(QLatin1Char('['))) { // [IPv6]:port
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QStringLiteral("摄像机地址中的主机名不完整。");
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return QStringLiteral("摄像机地址中的主机名不完整。");
            port = after.mid(1);
            if (port.isEmpty())
                return QStringLiteral("摄像机地址的端口必须是 1 到 65535 之间的数字。");
        }
    } else if (const qsizetype c = authority.lastIndexOf(QLatin1Char(':')); c >= 0) {
        host = authority.left(c);
        port = authority.mid(c + 1);
        if (port.isEmpty())
            return QStringLiteral("摄像机地址的端口必须是 1 到 65535 之间的数字。");
    }
    if (host.isEmpty())
        return QStringLiteral("摄像机地址中缺少主机名或 IP 地址。");
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        // toInt accepts a leading '+', hence the extra check: +80 is refused, as are 0 and 65536.
        if (!ok || number < 1 || number > 65535 || port.startsWith(QLatin1Char('+')))
            return QStringLiteral("摄像机地址的端口必须是 1 到 65535 之间的数字。");
    }
    return std::nullopt;
}

QString maskedInText(const QString& text) {
    // scheme://user:password@ : the password goes, whatever it holds but
    // '@' and a blank (which end it).
    static const QRegularExpression login(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/@:\\s]*):([^@\\s/]*)@"));
    QString out = text;
    out.replace(login, QStringLiteral("\\1:***@"));
    return out;
}

QString masked(const QString& address) {
    return maskedInText(address);
}

QByteArray withLogin(const NetworkCamera& camera) {
    const QByteArray address = camera.address.toUtf8();
    const qsizetype start = address.indexOf("://");
    // With no user name the address is used as it stands, with any login it already has.
    if (camera.user.isEmpty() || start < 0)
        return address;
    const qsizetype authority = start + 3;
    // The login in the address, if any, ends at the last '@' of the
    // authority (which ends at the first '/', '?' or '#').
    qsizetype end = address.size();
    for (const char stop : {'/', '?', '#'}) {
        const qsizetype at = address.indexOf(stop, authority);
        if (at >= 0 && at < end)
            end = at;
    }
    // Searching back from end - 1 skips any '@' in the path or query, and an '@' found before the
    // authority is not a login.
    const qsizetype at = address.lastIndexOf('@', end - 1);
    const qsizetype host = at >= authority ? at + 1 : authority;
    // Everything but letters, digits and "-._~" percent-encoded: FFmpeg
    // decodes the login before it sends it.
    return address.left(authority) + QUrl::toPercentEncoding(camera.user) + ':' +
           QUrl::toPercentEncoding(camera.password) + '@' + address.mid(host);
}

} // namespace NetworkAddress
