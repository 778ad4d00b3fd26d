/*
 * Builds the text of one mail from a MailMessage, as SmtpClient sends it after DATA. compose()
 * first checks that the sender, sender name, recipient and subject are single lines, reads the
 * attachment, then writes the headers and a multipart/mixed body. Any non-ASCII header text
 * becomes GBK encoded words. The HTML part and the optional attachment part follow, each base64 in
 * CRLF-ended lines. Every failure is a std::runtime_error: GBK missing or unable to hold a
 * character, an unreadable attachment, or a line break in a header value.
 */
#include "platform/mail/MimeMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>
#include <QUuid>

namespace {

QByteArray toGbk(const QString& text) {
    // Throwing here, rather than sending replacement characters, means a mail never goes out with
    // text the encoder could not represent.
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        throw std::runtime_error("the GBK text encoding is not available");
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw std::runtime_error("text cannot be written in GBK");
    return bytes;
}

// Tab and every character outside 0x20 to 0x7e count, so "Report 5" passes as it is and "Ré" is
// encoded.
bool needsEncoding(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return true;
    }
    // "=?" would be read as the start of an encoded word.
    return text.contains(QLatin1String("=?"));
}

void requireOneLine(const QString& text, const char* what) {
    if (MimeMessage::hasLineBreak(text))
        throw std::runtime_error(std::string("the mail's ") + what + " holds a line break");
}

// RFC 2822 date, always in English.
QByteArray rfc2822Date(const QDateTime& t) {
    // An invalid date falls back to the epoch, so the Date header is always well formed.
    const QDateTime when = t.isValid() ? t : QDateTime::fromSecsSinceEpoch(0);
    const int offset = when.offsetFromUtc();
    // The zone is built by hand from the UTC offset in seconds, for example +19800 gives 330
    // minutes, written "+0530", and -3600 gives "-0100".
    const int absMinutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(absMinutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(absMinutes % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names English whatever the system language is.
    return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           zone.toLatin1();
}

QByteArray htmlEscaped(const QString& line) {
    // Escaping &, < and > makes each body line show as text, not as markup.
    return line.toHtmlEscaped().toUtf8();
}

} // namespace

bool MimeMessage::hasLineBreak(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Besides CR and LF, NUL, NEL and the Unicode line and paragraph separators count as
        // breaks.
        if (u == u'\r' || u == u'\n' || u == 0 || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

QByteArray MimeMessage::base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Room for one CRLF per full line plus one spare, for example 100 base64 characters reserve
    // 100 + 2 + 2.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    // The last line may be shorter than 76. Empty data gives an empty result with no CRLF.
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out += b64.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

QByteArray MimeMessage::encodedWords(const QString& text) {
    if (!needsEncoding(text))
        return text.toLatin1();
    // An encoded word is at most 75 characters: "=?GBK?B?" + base64 + "?=",
    // so at most 63 base64 characters, 45 bytes. Words are cut between
    // characters, never inside one.
    constexpr qsizetype kMaxBytes = 45;
    QList<QByteArray> words;
    QString chunk;
    QByteArray chunkBytes;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is encoded as one character so a word boundary never falls between its
        // halves.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const QByteArray bytes = toGbk(ch);
        // A new word starts before the limit would be passed. With two-byte GBK characters, 22
        // fill 44 bytes and the 23rd opens the next word. A character is always taken into an
        // empty chunk.
        if (!chunkBytes.isEmpty() && chunkBytes.size() + bytes.size() > kMaxBytes) {
            words.append(chunkBytes);
            chunkBytes.clear();
        }
        chunkBytes += bytes;
        i += len;
    }
    if (!chunkBytes.isEmpty())
        words.append(chunkBytes);
    QByteArray out;
    for (const QByteArray& w : words) {
        // CRLF plus a blank folds the header, so each word sits on its own continuation line.
        if (!out.isEmpty())
            out += "\r\n ";
        // A full 45-byte word is 60 base64 characters plus 10 for the markers, 70 in all.
        out += "=?GBK?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray MimeMessage::compose(const MailMessage& m, const QByteArray& boundaryIn) {
    requireOneLine(m.fromAddress, "sender");
    requireOneLine(m.fromName, "sender name");
    requireOneLine(m.to, "recipient");
    requireOneLine(m.subject, "subject");

    const QByteArray boundary =
        boundaryIn.isEmpty() ? "=_kelvor_" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
                             : boundaryIn;

    QByteArray attachment;
    QByteArray attachmentName;
    if (!m.attachmentPath.isEmpty()) {
        QFile file(m.attachmentPath);
        // The isFile check turns a folder or a missing path into the same error before opening.
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the attachment " +
                                     m.attachmentPath.toStdString());
        attachment = file.readAll();
        attachmentName = QFileInfo(m.attachmentPath).fileName().toUtf8();
        // Archive names are digits and ".zip"; anything else is quoted safely.
        attachmentName.replace('"', '_').replace('\\', '_');
        // A non-ASCII file name is encoded as words and still placed inside the quotes.
        if (needsEncoding(QString::fromUtf8(attachmentName)))
            attachmentName = encodedWords(QString::fromUtf8(attachmentName));
    }

    QByteArray out;
    out += "From: ";
    if (!m.fromName.isEmpty()) {
        if (needsEncoding(m.fromName)) {
            out += encodedWords(m.fromName);
        } else {
            QByteArray quoted = m.fromName.toLatin1();
            // Backslashes are escaped before quotes, so the quote escapes added next are not
            // doubled.
            quoted.replace('\\', "\\\\").replace('"', "\\\"");
            out += "\"" + quoted + "\"";
        }
        out += " ";
    }
    out += "<" + m.fromAddress.toLatin1() + ">\r\n";
    out += "To: <" + m.to.toLatin1() + ">\r\n";
    out += "Subject: " + encodedWords(m.subject) + "\r\n";
    out += "Date: " + rfc2822Date(m.date) + "\r\n";
    const QString domain = m.fromAddress.section(QLatin1Char('@'), 1);
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" +
           (domain.isEmpty() ? QByteArray("kelvor") : domain.toLatin1()) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    // This preamble is ignored by MIME readers; the first part starts at the delimiter below.
    out += "This is a multi-part message in MIME format.\r\n";

    // Lines are escaped, joined with CRLF, then the whole text is converted to GBK once.
    QByteArray html;
    for (const QString& line : m.body)
        html += htmlEscaped(line) + "\r\n";
    out += "\r\n--" + boundary + "\r\n";
    out += "Content-Type: text/html; charset=GBK\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(toGbk(QString::fromUtf8(html)));

    if (!m.attachmentPath.isEmpty()) {
        out += "\r\n--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; name=\"" + attachmentName + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + attachmentName + "\"\r\n\r\n";
        out += base64Lines(attachment);
    }
    // The trailing "--" marks the closing delimiter, after which no part follows.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}
