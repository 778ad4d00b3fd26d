#pragma once

#include "platform/mail/MailTransport.h"

#include <QByteArray>
#include <QFile>
#include <QList>

// A mail transport that keeps what it is given and answers when the test
// says so. Each send records the account, the message and the bytes of its
// attachment as they were at the moment of sending (the sender may delete
// the file later).
class FakeMailTransport final : public MailTransport {
public:
    struct Sent {
        SmtpAccount account;
        MailMessage message;
        QByteArray attachment;
    };

    bool send(const SmtpAccount& account, const MailMessage& message) override {
        if (m_busy)
            return false;
        QByteArray bytes;
        QFile f(message.attachmentPath);
        if (!message.attachmentPath.isEmpty() && f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        sent_.append(Sent{account, message, bytes});
        m_busy = true;
        return true;
    }
    bool isBusy() const override { return m_busy; }

    // Ends the running send with this outcome.
    void answer(bool accepted, const QString& detail) {
        m_busy = false;
        Q_EMIT sent(accepted, detail);
    }

    QList<Sent> sent_;

private:
    bool m_busy = false;
};
