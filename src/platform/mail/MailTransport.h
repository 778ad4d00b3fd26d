#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// The account a mail goes out through: the SMTP server, the login and the
// sender address. An empty user means no login is attempted (a relay that
// needs none).
struct SmtpAccount {
    enum class Security {
        None,     // plain TCP
        StartTls, // plain TCP, then STARTTLS before the login
        Ssl,      // TLS from the first byte
        Unknown,  // a settings value that names none of the above; never sent
    };

    QString host;
    int port = 25;
    QString user;
    QString password;
    QString from; // envelope sender and From address
    Security security = Security::None;
};

// One mail: sender with display name, one recipient, subject, the lines of
// an HTML text part and at most one attached file (sent under its file name).
// Texts are Unicode; the transport decides how they travel.
struct MailMessage {
    QString fromAddress;
    QString fromName;
    QString to;
    QString subject;
    QStringList body;
    QString attachmentPath; // empty: no attachment
    QDateTime date;         // the Date header
};

// The seam to the mail server. send() starts one mail and returns at once;
// the outcome arrives later as exactly one sent() signal on the same thread:
// accepted = the server took the mail for delivery, detail = the server's
// last reply, or why the send failed (a refusal, a time-out, a lost
// connection). send() returns false, starting nothing and signalling nothing,
// while an earlier send is still running.
//
// User-interface thread only; the transport never blocks and never runs a
// nested event loop.
class MailTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool send(const SmtpAccount& account, const MailMessage& message) = 0;
    virtual bool isBusy() const = 0;

Q_SIGNALS:
    void sent(bool accepted, const QString& detail);
};
