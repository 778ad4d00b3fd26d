#pragma once

#include "platform/mail/MailTransport.h"
#include "platform/mail/SmtpReplyReader.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>

class QSslSocket;
class QTimer;

// The SMTP client: one mail per send(), on QSslSocket, driven entirely by the
// socket's signals and one time-out timer (no nested loop, no blocking wait).
//
// The conversation, in order:
//   connect (TLS first with Security::Ssl), greeting 220
//   "HELO <user>"                      a failure reply ends the send
//   "EHLO <user>"                      reply ignored (except with STARTTLS)
//   [Security::StartTls: "STARTTLS" 220, TLS handshake, "EHLO <user>" again]
//   "AUTH   LOGIN" (three blanks)      when a user is set
//   base64 user, base64 password       single lines, no line breaks; the
//                                      password's reply must not be a failure
//   "RSET", "MAIL FROM:<from>", "RCPT TO:<to>" (once), "DATA", the message
//   (MimeMessage, dot-stuffed), "."    a failure reply ends the send
// When the server does not answer AUTH LOGIN or the user name with 334 the
// login is skipped and the transfer goes on (a server that needs no login).
// HELO/EHLO carry "localhost" when no user is set.
//
// After an accepted mail the connection stays open; the next send() first
// sends "QUIT" on it and closes it, then opens a new one. A failed send
// closes its connection at once.
//
// Limits: every reply (the greeting too) must come within the reply time-out
// (30 s), the reply to the end of the data within the data time-out (120 s);
// a reply line longer than 4096 bytes or a reply of more than 100 lines ends
// the send. The socket's read buffer is bounded, so a flooding server cannot
// grow memory.
//
// Input that could break out of a command line (a line break in the host,
// user, sender or recipient; a non-ASCII address) is refused before any
// connection is made, and so is Security::Unknown.
//
// User-interface thread only.
class SmtpClient final : public MailTransport {
    Q_OBJECT
public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    bool send(const SmtpAccount& account, const MailMessage& message) override;
    bool isBusy() const override { return m_step != Step::Idle; }

    // Tests shorten these; milliseconds.
    void setTimeouts(int replyMs, int dataMs);
    // Certificates trusted besides the system's (a test's self-signed one).
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);

    // Whether a connection is left open from the last accepted mail.
    bool hasOpenConnection() const;

private:
    enum class Step {
        Idle,
        Refused, // refused before connecting; the outcome is on its way
        Greeting,
        Helo,
        Ehlo,
        StartTls,
        Handshake,
        EhloTls,
        AuthLogin,
        AuthUser,
        AuthPass,
        Rset,
        MailFrom,
        RcptTo,
        Data,
        Body,
    };

    void closePrevious();
    void onEncrypted();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    void onTimeout();
    void handleReply(int code, const QString& text);
    void command(Step next, const QByteArray& line);
    void startLogin();
    void fail(const QString& why);
    void failLater(const QString& why);
    void succeed(const QString& reply);
    static QString stepName(Step step);

    Step m_step = Step::Idle;
    QPointer<QSslSocket> m_socket;
    QTimer* m_timer;
    int m_replyMs = 30000;
    int m_dataMs = 120000;
    QList<QSslCertificate> m_extraCa;

    SmtpAccount m_account;
    QByteArray m_heloName;
    QByteArray m_rcpt;
    QByteArray m_data; // the message, dot-stuffed, ending in CRLF "." CRLF
    SmtpReplyReader m_replies;
};
