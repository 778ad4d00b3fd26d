#pragma once

#include "platform/mail/MailTransport.h"

#include <QByteArray>
#include <stdexcept>

// The text of a mail as it goes over SMTP after DATA (before dot-stuffing):
// headers, then a multipart/mixed body whose first part is the HTML text
// (charset=GBK, base64) and whose second part, when the message has an
// attachment, is the file as application/octet-stream in base64 under its
// file name. Subject and display name are RFC 2047 encoded words in GBK
// (split into several words when long); base64 bodies are cut into lines of
// 76 characters, every line ends with CRLF.
//
// Throws std::runtime_error when the attachment cannot be read, or when a
// header value holds a line break.
class MimeMessage {
public:
    // boundary: the multipart boundary; empty picks a random one.
    static QByteArray compose(const MailMessage& message, const QByteArray& boundary = {});

    // "=?GBK?B?...?=" words joined by CRLF + blank; ASCII text that needs no
    // encoding is returned as it is.
    static QByteArray encodedWords(const QString& text);

    // Base64 in lines of 76 characters, each ended by CRLF.
    static QByteArray base64Lines(const QByteArray& data);

    // Characters a header value or a command argument must not hold.
    static bool hasLineBreak(const QString& text);
};
