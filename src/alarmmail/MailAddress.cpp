/*
 * Trims blanks and tabs from an address text and then checks, in a fixed order, that what remains
 * is one plain ASCII mailbox. The first failing check gives the reason returned.
 */
#include "alarmmail/MailAddress.h"

#include <QRegularExpression>

QString mailboxOf(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

QString mailboxProblem(const QString& text) {
    const QString address = mailboxOf(text);
    if (address.isEmpty())
        return QStringLiteral("it is empty");
    for (QChar c : address) {
        const char16_t u = c.unicode();
        // Line breaks are tested before the general control-character test, because '\r' and '\n'
        // are below 0x20 too and would otherwise get the vaguer reason.
        if (u == u'\r' || u == u'\n' || u == 0x85 || u == 0x2028 || u == 0x2029)
            return QStringLiteral("it holds a line break");
        if (u < 0x20 || u == 0x7f)
            return QStringLiteral("it holds a control character");
        if (u > 0x7f)
            return QStringLiteral("it holds a character other than ASCII");
    }
    if (address.contains(QLatin1Char(',')) || address.contains(QLatin1Char(';')) ||
        address.count(QLatin1Char('@')) > 1 || address.contains(QLatin1Char(' ')) ||
        address.contains(QLatin1Char('\t')))
        return QStringLiteral("it is more than one mailbox");
    static const QRegularExpression kMailbox(QStringLiteral(
        R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
        R"(@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$)"));
    if (!kMailbox.match(address).hasMatch())
        return QStringLiteral("it is not a mailbox of the form name@domain");
    return {};
}
