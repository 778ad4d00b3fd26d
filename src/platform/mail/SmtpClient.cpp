/*
 * Sends one mail at a time over QSslSocket as a state machine whose state is m_step. send() checks
 * the input, composes and dot-stuffs the message, then opens the socket. onReadyRead feeds bytes
 * to the SmtpReplyReader, and handleReply() acts on each complete reply. It either sends the next
 * command through command(), which also restarts the single time-out timer, or ends the send.
 * Every outcome goes through succeed(), fail() or failLater(), which return m_step to Idle before
 * emitting sent(). Every socket handler ignores events while Idle. After success the socket stays
 * open until closePrevious() sends QUIT at the next send().
 */
#include "platform/mail/SmtpClient.h"

#include "platform/mail/MimeMessage.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// Caps QSslSocket's own buffer so a server sending without pause cannot make it grow without
// bound.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// How long a previous connection may take to close after QUIT before it is cut off.
constexpr int kQuitGraceMs = 5000;

// A mailbox as it goes between angle brackets: printable ASCII without
// blanks or brackets.
bool isPlainAddress(const QString& address) {
    if (address.isEmpty())
        return false;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        // Rejects blanks, control characters, DEL, anything non-ASCII and angle brackets, so "a
        // b@c" or "<x@y>" fail.
        if (u <= 0x20 || u >= 0x7f || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

bool hasControl(const QString& text) {
    for (QChar c : text) {
        // Each character is also tested with hasLineBreak, which adds NEL and the Unicode line and
        // paragraph separators to the C0 controls and DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || MimeMessage::hasLineBreak(QString(c)))
            return true;
    }
    return false;
}

// For example ".a\r\n.b" becomes "..a\r\n..b\r\n.\r\n": the leading dot is doubled, the dot after
// the CRLF is doubled, then a CRLF and the terminator are appended.
QByteArray dotStuffed(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + 64);
    if (message.startsWith('.'))
        out += '.';
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = message.indexOf("\r\n.", from);
        if (nl < 0)
            break;
        // Copies up to and including the CRLF, then adds the extra dot before the line's own dot.
        out += message.mid(from, nl + 2 - from);
        out += '.';
        from = nl + 2;
    }
    out += message.mid(from);
    // The terminating dot must start a line of its own.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    out += ".\r\n";
    return out;
}

} // namespace

// One single-shot timer serves every wait; each start replaces the previous deadline.
SmtpClient::SmtpClient(QObject* parent) : MailTransport(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SmtpClient::onTimeout);
}

SmtpClient::~SmtpClient() {
    if (m_socket) {
        // Disconnecting first keeps the abort's signals from reaching fail() and emitting sent()
        // from inside the destructor.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void SmtpClient::setTimeouts(int replyMs, int dataMs) {
    m_replyMs = replyMs;
    m_dataMs = dataMs;
}

void SmtpClient::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    m_extraCa = certificates;
}

bool SmtpClient::hasOpenConnection() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool SmtpClient::send(const SmtpAccount& account, const MailMessage& message) {
    // Refused counts as busy too, so a second send while a queued refusal is pending returns
    // false.
    if (isBusy())
        return false;

    // Refusals go through failLater so sent() still arrives after send() returns. Returning true
    // tells the caller an outcome will come.
    if (account.security == SmtpAccount::Security::Unknown) {
        failLater(QStringLiteral("the security setting must be none, starttls or ssl"));
        return true;
    }
    if (account.host.trimmed().isEmpty()) {
        failLater(QStringLiteral("no mail server is set"));
        return true;
    }
    if (hasControl(account.host) || hasControl(account.user)) {
        failLater(QStringLiteral("the mail server or user name holds a line break"));
        return true;
    }
    if (account.port < 1 || account.port > 65535) {
        failLater(QStringLiteral("the mail server's port %1 is not a port").arg(account.port));
        return true;
    }
    if (!isPlainAddress(account.from)) {
        failLater(QStringLiteral("the sender address is not one mailbox"));
        return true;
    }
    if (!isPlainAddress(message.to)) {
        failLater(QStringLiteral("the recipient address is not one mailbox"));
        return true;
    }
    try {
        // Composing before connecting turns attachment, line-break and GBK errors into a failure
        // with no connection opened.
        m_data = dotStuffed(MimeMessage::compose(message));
    } catch (const std::exception& e) {
        failLater(QString::fromUtf8(e.what()));
        return true;
    }

    m_account = account;
    m_rcpt = message.to.toLatin1();
    m_heloName = account.user.isEmpty() ? QByteArray("localhost") : account.user.toUtf8();
    // Runs only after all checks pass, so a refused send leaves the open connection of the last
    // accepted mail in place.
    closePrevious();

    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kReadBufferBytes);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!m_extraCa.isEmpty())
        conf.addCaCertificates(m_extraCa);
    m_socket->setSslConfiguration(conf);
    // The certificate is checked against the configured host for both Ssl and StartTls.
    m_socket->setPeerVerifyName(account.host);
    connect(m_socket, &QSslSocket::encrypted, this, &SmtpClient::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &SmtpClient::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpClient::onSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &SmtpClient::onDisconnected);

    // Clears bytes left in the reader by an earlier conversation so they are not parsed as this
    // greeting.
    m_replies.clear();
    m_step = Step::Greeting;
    // This deadline covers the connection, the TLS handshake with Security::Ssl, and the greeting.
    m_timer->start(m_replyMs);
    // The port was checked to lie in 1 to 65535 above, so the value fits quint16.
    const auto port = static_cast<quint16>(account.port);
    if (account.security == SmtpAccount::Security::Ssl)
        m_socket->connectToHostEncrypted(account.host, port);
    else
        m_socket->connectToHost(account.host, port);
    return true;
}

void SmtpClient::closePrevious() {
    if (!m_socket)
        return;
    QSslSocket* old = m_socket;
    // The client forgets the old socket first, and its signals are cut, so its closing never
    // reaches this client's handlers.
    m_socket = nullptr;
    disconnect(old, nullptr, this, nullptr);
    if (old->state() != QAbstractSocket::ConnectedState) {
        old->abort();
        old->deleteLater();
        return;
    }
    // The connection left open by the last accepted mail: QUIT, then close
    // once the line is out. A server that never lets go is cut off.
    old->write("QUIT\r\n");
    // Whichever comes first, the server's close or the grace timer, schedules the deletion. The
    // timer uses old as its context, so it does not fire once old is gone.
    connect(old, &QSslSocket::disconnected, old, &QObject::deleteLater);
    QTimer::singleShot(kQuitGraceMs, old, [old] {
        old->abort();
        old->deleteLater();
    });
    // disconnectFromHost waits for the pending QUIT to be written before closing.
    old->disconnectFromHost();
}

void SmtpClient::onEncrypted() {
    // Only the STARTTLS path waits in Handshake; with Security::Ssl the step is still Greeting
    // here, so nothing is sent.
    if (m_step == Step::Handshake)
        command(Step::EhloTls, "EHLO " + m_heloName);
    // With Security::Ssl the greeting follows the handshake; the timer that
    // started with the connection still runs for it.
}

void SmtpClient::onReadyRead() {
    if (!m_socket)
        return;
    // The next send opens a new socket anyway, so these bytes are only drained.
    if (m_step == Step::Idle) {
        // Nothing is expected on a connection left open; drop it.
        m_socket->readAll();
        return;
    }
    // One read may hold several replies or part of one. The loop also stops when handleReply ends
    // the send, because fail and succeed set Idle.
    m_replies.append(m_socket->readAll());
    // Parsing stops at Handshake so bytes that arrived after the STARTTLS reply are cleared below,
    // not read as answers.
    while (m_step != Step::Idle && m_step != Step::Handshake) {
        const SmtpReplyReader::Result reply = m_replies.next();
        switch (reply.status) {
        case SmtpReplyReader::Status::NeedMore:
            return;
        case SmtpReplyReader::Status::LineTooLong:
            return fail(QStringLiteral("the server's reply to %1 has a line longer than %2 bytes")
                            .arg(stepName(m_step))
                            .arg(SmtpReplyReader::kMaxLineBytes));
        case SmtpReplyReader::Status::TooManyLines:
            return fail(QStringLiteral("the server's reply to %1 has more than %2 lines")
                            .arg(stepName(m_step))
                            .arg(SmtpReplyReader::kMaxReplyLines));
        case SmtpReplyReader::Status::NotAReply:
            return fail(QStringLiteral("the server's reply to %1 is not an SMTP reply: %2")
                            .arg(stepName(m_step), QString::fromUtf8(reply.line.left(80))));
        case SmtpReplyReader::Status::Reply:
            handleReply(reply.code, reply.text);
            break;
        }
    }
    if (m_step == Step::Handshake)
        m_replies.clear(); // nothing sent before TLS may be taken as sent inside it
}

void SmtpClient::onSocketError() {
    // After an outcome, or once fail has dropped the socket, late socket errors are ignored.
    if (m_step == Step::Idle || !m_socket)
        return;
    const QString where = QStringLiteral("%1:%2").arg(m_account.host).arg(m_account.port);
    // A remote close is reported like a disconnection, with the step being waited on.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    // Still in Greeting and never connected means the connection itself failed, for example the
    // host was not found or was refused.
    if (m_step == Step::Greeting && m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("cannot connect to %1: %2").arg(where, m_socket->errorString()));
    else
        fail(QStringLiteral("connection to %1 failed while waiting for the reply to %2: %3")
                 .arg(where, stepName(m_step), m_socket->errorString()));
}

void SmtpClient::onDisconnected() {
    if (m_step == Step::Idle)
        return;
    fail(QStringLiteral("the server closed the connection while waiting for the reply to %1")
             .arg(stepName(m_step)));
}

void SmtpClient::onTimeout() {
    if (m_step == Step::Idle)
        return;
    // The reported limit is the one that was running, for example 30000 ms is shown as "30 s".
    const int ms = m_step == Step::Body ? m_dataMs : m_replyMs;
    fail(QStringLiteral("no reply from the server within %1 s (waiting for the reply to %2)")
             .arg(QString::number(ms / 1000.0))
             .arg(stepName(m_step)));
}

void SmtpClient::command(Step next, const QByteArray& line) {
    // The step is set before writing, so the reply is matched to this command; every command gets
    // a fresh reply deadline.
    m_step = next;
    m_socket->write(line + "\r\n");
    m_timer->start(m_replyMs);
}

void SmtpClient::startLogin() {
    // Without a user the login is skipped and the transfer begins with RSET.
    if (m_account.user.isEmpty())
        command(Step::Rset, "RSET");
    else
        command(Step::AuthLogin, "AUTH   LOGIN");
}

void SmtpClient::handleReply(int code, const QString& text) {
    // Any 2xx code counts as success for the steps that accept a range.
    const bool ok = code >= 200 && code < 300;
    switch (m_step) {
    case Step::Greeting:
        // The greeting and the STARTTLS reply must be exactly 220, not just any 2xx.
        if (code != 220)
            return fail(QStringLiteral("the server's greeting is a refusal: %1").arg(text));
        return command(Step::Helo, "HELO " + m_heloName);
    case Step::Helo:
        if (!ok)
            return fail(QStringLiteral("HELO refused: %1").arg(text));
        return command(Step::Ehlo, "EHLO " + m_heloName);
    case Step::Ehlo:
        // Without STARTTLS the EHLO reply, even a refusal, does not stop the send.
        if (m_account.security != SmtpAccount::Security::StartTls)
            return startLogin(); // the reply does not matter here
        if (!ok)
            return fail(QStringLiteral("EHLO refused: %1").arg(text));
        return command(Step::StartTls, "STARTTLS");
    case Step::StartTls:
        if (code != 220)
            return fail(QStringLiteral("STARTTLS refused: %1").arg(text));
        // In Handshake onReadyRead parses nothing; onEncrypted sends the second EHLO. The timer
        // bounds the handshake with the reply time-out.
        m_step = Step::Handshake;
        m_timer->start(m_replyMs);
        m_socket->startClientEncryption();
        return;
    case Step::EhloTls:
        return startLogin();
    case Step::AuthLogin:
        // Any code other than 334 at AuthLogin or AuthUser skips the login and goes on with RSET.
        if (code != 334)
            return command(Step::Rset, "RSET"); // no login offered: go on without
        return command(Step::AuthUser, m_account.user.toUtf8().toBase64());
    case Step::AuthUser:
        if (code != 334)
            return command(Step::Rset, "RSET");
        return command(Step::AuthPass, m_account.password.toUtf8().toBase64());
    case Step::AuthPass:
        // Only the password's reply can end the send as a login refusal.
        if (!ok)
            return fail(QStringLiteral("login refused: %1").arg(text));
        return command(Step::Rset, "RSET");
    case Step::Rset:
        if (!ok)
            return fail(QStringLiteral("RSET refused: %1").arg(text));
        return command(Step::MailFrom, "MAIL FROM:<" + m_account.from.toLatin1() + ">");
    case Step::MailFrom:
        if (!ok)
            return fail(QStringLiteral("sender refused: %1").arg(text));
        return command(Step::RcptTo, "RCPT TO:<" + m_rcpt + ">");
    case Step::RcptTo:
        if (!ok)
            return fail(QStringLiteral("recipient refused: %1").arg(text));
        return command(Step::Data, "DATA");
    case Step::Data:
        if (code != 354)
            return fail(QStringLiteral("DATA refused: %1").arg(text));
        // The whole message is written in one call; the longer data time-out then covers the
        // transfer and the server's final reply.
        m_step = Step::Body;
        m_socket->write(m_data);
        m_data.clear();
        m_timer->start(m_dataMs);
        return;
    case Step::Body:
        if (!ok)
            return fail(QStringLiteral("message refused: %1").arg(text));
        // The socket is kept, so hasOpenConnection() stays true until the next send() closes it.
        return succeed(text);
    case Step::Idle:
    case Step::Refused:
    case Step::Handshake:
        return;
    }
}

void SmtpClient::succeed(const QString& reply) {
    // Unlike fail, success keeps m_socket and the connection.
    m_step = Step::Idle;
    m_timer->stop();
    m_replies.clear();
    Q_EMIT sent(true, reply);
}

void SmtpClient::fail(const QString& why) {
    // State is reset and the socket dropped before emitting, so a slot connected to sent() may
    // call send() again at once.
    m_step = Step::Idle;
    m_timer->stop();
    m_replies.clear();
    m_data.clear();
    if (m_socket) {
        QSslSocket* s = m_socket;
        m_socket = nullptr;
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
    Q_EMIT sent(false, why);
}

void SmtpClient::failLater(const QString& why) {
    // The outcome of a send is never signalled from inside send().
    m_step = Step::Refused;
    // Queued, the lambda runs from the event loop after send() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            // Idle is set before emitting so a slot may start another send.
            m_step = Step::Idle;
            Q_EMIT sent(false, why);
        },
        Qt::QueuedConnection);
}

// Names the step for error messages; Idle and Refused, where no reply is awaited, give "nothing".
QString SmtpClient::stepName(Step step) {
    switch (step) {
    case Step::Greeting:
        return QStringLiteral("the connection (greeting)");
    case Step::Helo:
        return QStringLiteral("HELO");
    case Step::Ehlo:
    case Step::EhloTls:
        return QStringLiteral("EHLO");
    case Step::StartTls:
        return QStringLiteral("STARTTLS");
    case Step::Handshake:
        return QStringLiteral("the TLS handshake");
    case Step::AuthLogin:
        return QStringLiteral("AUTH LOGIN");
    case Step::AuthUser:
        return QStringLiteral("the user name");
    case Step::AuthPass:
        return QStringLiteral("the password");
    case Step::Rset:
        return QStringLiteral("RSET");
    case Step::MailFrom:
        return QStringLiteral("MAIL FROM");
    case Step::RcptTo:
        return QStringLiteral("RCPT TO");
    case Step::Data:
        return QStringLiteral("DATA");
    case Step::Body:
        return QStringLiteral("the end of the data");
    case Step::Idle:
    case Step::Refused:
        break;
    }
    return QStringLiteral("nothing");
}
