// The SMTP client against local servers: aiosmtpd (plain, STARTTLS, SSL with
// a self-signed certificate the test trusts) and scripted servers that
// misbehave. The servers record every command line and parse every accepted
// message with Python's email package.
#include "platform/mail/MimeMessage.h"
#include "platform/mail/SmtpClient.h"

#include "support/SmtpTestServer.h"
#include "support/TempDir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The result of one send. finished stays false when send refused to start or no result came within
// ten seconds; accepted and detail are the two arguments of the sent signal.
struct Outcome {
    bool finished = false;
    bool accepted = false;
    QString detail;
};

// One scripted server is shared by the whole suite: it is started once and deleted at the end,
// while each test gets its own client and temporary folder.
class SmtpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new SmtpTestServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // An empty error means the server started. Each test then begins with empty records and a
        // client that trusts the server's certificates.
        ASSERT_EQ(server->error(), "");
        server->clear();
        client.setExtraCaCertificates(server->certificates());
    }

    // A message with a non-ASCII subject and body and a fixed date, sent from the server's test
    // user to the given recipient.
    MailMessage message(const QString& to = QStringLiteral("boss@kelvor.test")) const {
        MailMessage m;
        m.fromAddress = QString::fromLatin1(SmtpTestServer::kUser);
        m.fromName = QString::fromLatin1(SmtpTestServer::kUser);
        m.to = to;
        m.subject = QStringLiteral("报警数据发送时间：2026-12-11 9:30:05");
        m.body = {QStringLiteral("报警数据发送记录图片，请下载附件")};
        m.date = QDateTime(QDate(2026, 12, 11), QTime(9, 30, 5));
        return m;
    }

    static Outcome sendAndWait(SmtpClient& c, const SmtpAccount& a, const MailMessage& m) {
        QSignalSpy spy(&c, &MailTransport::sent);
        Outcome o;
        // A false from send means nothing was started, so there is no signal to wait for and the
        // outcome stays unfinished.
        if (!c.send(a, m))
            return o;
        if (!spy.wait(10000))
            return o;
        o.finished = true;
        o.accepted = spy.at(0).at(0).toBool();
        o.detail = spy.at(0).at(1).toString();
        // Once sent has been emitted, the client takes new sends again.
        EXPECT_FALSE(c.isBusy());
        return o;
    }

    // AUTH LOGIN carries the user name and the password base64-encoded, one per line, and that is
    // how they appear in the server's record.
    static QString b64(const char* s) { return QString::fromLatin1(QByteArray(s).toBase64()); }

    static SmtpTestServer* server;
    SmtpClient client;
    TempDir dir;
};

SmtpTestServer* SmtpClientTest::server = nullptr;

TEST_F(SmtpClientTest, ConversationInOrderMessageReadsBackAndQuitComesWithTheNextSend) {
    // 300000 deterministic bytes of varied values are written as the attachment, so the copy the
    // server saves can be compared byte for byte.
    QByteArray zip(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < zip.size(); ++i)
        zip[i] = static_cast<char>((i * 7919) >> 3);
    const QString path = dir.file(QStringLiteral("1211093005.zip"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(zip);
    f.close();
    MailMessage m = message();
    m.attachmentPath = path;

    const Outcome o = sendAndWait(client, server->account("plain"), m);
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(o.accepted) << o.detail.toStdString();
    EXPECT_TRUE(o.detail.startsWith(QLatin1String("250"))) << o.detail.toStdString();

    const QList<int> conns = server->connections();
    ASSERT_EQ(conns.size(), 1);
    // The exact command lines of the first connection, spacing included. The message lines after
    // DATA are not commands and do not appear here.
    EXPECT_EQ(server->linesOf(conns[0]),
              (QStringList{"HELO alarm@kelvor.test", "EHLO alarm@kelvor.test", "AUTH   LOGIN",
                           b64(SmtpTestServer::kUser), b64(SmtpTestServer::kPassword), "RSET",
                           "MAIL FROM:<alarm@kelvor.test>", "RCPT TO:<boss@kelvor.test>", "DATA"}));

    const QList<QJsonObject> msgs = server->messages();
    ASSERT_EQ(msgs.size(), 1);
    const QJsonObject msg = msgs[0];
    EXPECT_EQ(msg["rcpt_tos"].toArray().size(), 1);
    EXPECT_EQ(msg["subject"].toString(), QStringLiteral("报警数据发送时间：2026-12-11 9:30:05"));
    // The subject travels as a MIME encoded word in GBK with base64, and the server decodes it
    // back to the text that was sent.
    EXPECT_TRUE(msg["raw_subject"].toString().startsWith(QLatin1String("=?GBK?B?")));
    EXPECT_EQ(msg["content_type"].toString(), QLatin1String("multipart/mixed"));
    const QJsonArray parts = msg["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0]["content_type"].toString(), QLatin1String("text/html"));
    // The body is a single HTML part declared as gbk.
    EXPECT_EQ(parts[0]["charset"].toString(), QLatin1String("gbk"));
    EXPECT_EQ(parts[0]["text"].toString().trimmed(),
              QStringLiteral("报警数据发送记录图片，请下载附件"));
    const QJsonArray atts = msg["attachments"].toArray();
    ASSERT_EQ(atts.size(), 1);
    EXPECT_EQ(atts[0]["filename"].toString(), QLatin1String("1211093005.zip"));
    QFile back(atts[0]["path"].toString());
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), zip);

    // The connection stays open until the next send says QUIT on it.
    EXPECT_TRUE(client.hasOpenConnection());
    EXPECT_FALSE(server->linesOf(conns[0]).contains(QLatin1String("QUIT")));
    const Outcome second = sendAndWait(client, server->account("plain"), message());
    EXPECT_TRUE(second.accepted) << second.detail.toStdString();
    // The QUIT on the old connection may be recorded after the second send has been accepted, so
    // the test waits for that tenth line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->linesOf(conns[0]).size() == 10; }, 5000));
    EXPECT_EQ(server->linesOf(conns[0]).value(9), QLatin1String("QUIT"));
    // The second send used a new connection, and the server accepted both messages.
    EXPECT_EQ(server->connections().size(), 2);
    EXPECT_EQ(server->messages().size(), 2);
}

TEST_F(SmtpClientTest, LongChineseSubjectAndAsciiSubjectDecode) {
    const QStringList subjects = {QString(60, QChar(0x62a5)) + QStringLiteral("警 end"),
                                  QStringLiteral("plain ascii subject")};
    for (const QString& subject : subjects) {
        MailMessage m = message();
        m.subject = subject;
        const Outcome o = sendAndWait(client, server->account("plain"), m);
        EXPECT_TRUE(o.accepted) << o.detail.toStdString();
        // Every line of the folded encoded subject stays within 75 characters, both for the long
        // run of non-ASCII characters and for the plain ASCII subject.
        for (const QByteArray& line : MimeMessage::encodedWords(subject).split('\n'))
            EXPECT_LE(line.trimmed().size(), 75);
    }
    const QList<QJsonObject> msgs = server->messages();
    ASSERT_EQ(msgs.size(), subjects.size());
    for (int i = 0; i < subjects.size(); ++i)
        EXPECT_EQ(msgs[i]["subject"].toString(), subjects[i]);
}

// STARTTLS upgrades the link after the first EHLO and then greets again, while SSL is encrypted
// from the start and needs no STARTTLS. After that, both run the same login and envelope lines.
TEST_F(SmtpClientTest, StartTlsAndSslWithTheTrustedCertificate) {
    struct Case {
        const char* server;
        SmtpAccount::Security security;
        QStringList lines;
    };
    const QString user = b64(SmtpTestServer::kUser);
    const QString pass = b64(SmtpTestServer::kPassword);
    const QStringList tail = {"AUTH   LOGIN",
                              user,
                              pass,
                              "RSET",
                              "MAIL FROM:<alarm@kelvor.test>",
                              "RCPT TO:<boss@kelvor.test>",
                              "DATA"};
    const Case cases[] = {
        {"starttls", SmtpAccount::Security::StartTls,
         QStringList{"HELO alarm@kelvor.test", "EHLO alarm@kelvor.test", "STARTTLS",
                     "EHLO alarm@kelvor.test"} +
             tail},
        {"ssl", SmtpAccount::Security::Ssl,
         QStringList{"HELO alarm@kelvor.test", "EHLO alarm@kelvor.test"} + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        server->clear();
        // A fresh client per case, so no connection left open by an earlier case can be reused.
        SmtpClient tls;
        tls.setExtraCaCertificates(server->certificates());
        const Outcome o = sendAndWait(tls, server->account(c.server, c.security), message());
        EXPECT_TRUE(o.accepted) << o.detail.toStdString();
        ASSERT_EQ(server->connections().size(), 1);
        EXPECT_EQ(server->linesOf(server->connections()[0]), c.lines);
        EXPECT_EQ(server->messages().size(), 1);

        // Without trust in the certificate nothing is sent.
        server->clear();
        // Without the extra certificates, the self-signed one is not trusted. The send ends
        // refused with a reason, no message arrives, and no AUTH line ever reaches the server.
        SmtpClient untrusting;
        const Outcome refused =
            sendAndWait(untrusting, server->account(c.server, c.security), message());
        EXPECT_TRUE(refused.finished);
        EXPECT_FALSE(refused.accepted);
        EXPECT_FALSE(refused.detail.isEmpty());
        EXPECT_TRUE(server->messages().isEmpty());
        for (const QJsonObject& line : server->conversation())
            EXPECT_FALSE(line["line"].toString().startsWith(QLatin1String("AUTH")));
    }
}

TEST_F(SmtpClientTest, FailuresEndTheSendWithTheReasonAndTheNextSendWorks) {
    struct Case {
        const char* name;
        const char* server; // nullptr: a port where nothing listens
        const char* password;
        const char* to;
        const char* expected;
        bool touchesServer;
    };
    const Case cases[] = {
        {"server down", nullptr, SmtpTestServer::kPassword, "boss@kelvor.test", "cannot connect",
         false},
        {"login refused", "plain", "wrong", "boss@kelvor.test", "login refused: 535", true},
        {"recipient refused", "plain", SmtpTestServer::kPassword, "refuse@kelvor.test",
         "recipient refused: 550", true},
        {"never answers", "silent", SmtpTestServer::kPassword, "boss@kelvor.test",
         "no reply from the server within 0.3 s", true},
        {"closes during DATA", "dropdata", SmtpTestServer::kPassword, "boss@kelvor.test",
         "closed the connection while waiting for the reply to the end of the data", true},
        {"no answer to the data", "hangdata", SmtpTestServer::kPassword, "boss@kelvor.test",
         "within 0.3 s (waiting for the reply to the end of the data)", true},
        {"10 MB reply line", "flood", SmtpTestServer::kPassword, "boss@kelvor.test",
         "longer than 4096 bytes", true},
        {"150 reply lines", "manylines", SmtpTestServer::kPassword, "boss@kelvor.test",
         "more than 100 lines", true},
        {"line break in the recipient", "plain", SmtpTestServer::kPassword,
         "boss@kelvor.test\r\nRCPT TO:<other@kelvor.test>", "recipient address is not one mailbox",
         false},
    };
    // Short timeouts keep the silent and hanging servers from slowing the test; the expected texts
    // quote 0.3 s.
    client.setTimeouts(300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear();
        // A null server name means the plain account aimed at a port where nothing listens.
        SmtpAccount a = c.server ? server->account(c.server) : server->account("plain");
        if (!c.server)
            a.port = SmtpTestServer::closedPort();
        a.password = QString::fromLatin1(c.password);
        const Outcome o = sendAndWait(client, a, message(QString::fromLatin1(c.to)));
        ASSERT_TRUE(o.finished);
        EXPECT_FALSE(o.accepted);
        EXPECT_TRUE(o.detail.contains(QLatin1String(c.expected))) << o.detail.toStdString();
        EXPECT_TRUE(server->messages().isEmpty());
        // A failure after contact must drop the connection instead of keeping it for reuse; a
        // failure before contact must not have sent a single line.
        if (c.touchesServer) {
            EXPECT_FALSE(client.hasOpenConnection());
        } else {
            EXPECT_TRUE(server->conversation().isEmpty());
        }

        // After every failure, the same client must send normally again, and its last connection
        // must carry the recipient exactly once, so nothing from the failed send is carried into
        // it.
        const Outcome next = sendAndWait(client, server->account("plain"), message());
        EXPECT_TRUE(next.accepted) << next.detail.toStdString();
        EXPECT_EQ(server->messages().size(), 1);
        const QStringList last = server->linesOf(
            server->connections().value(static_cast<int>(server->connections().size()) - 1));
        EXPECT_EQ(last.count(QLatin1String("RCPT TO:<boss@kelvor.test>")), 1);
    }
}

// Account settings the client will not use are turned down before any connection, so the server
// records no line at all.
TEST_F(SmtpClientTest, RefusesUnsafeAccountsBeforeConnectingAndASecondSendWhileBusy) {
    struct Case {
        const char* name;
        std::function<void(SmtpAccount&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"unknown security", [](SmtpAccount& a) { a.security = SmtpAccount::Security::Unknown; },
         "none, starttls or ssl"},
        {"line break in the user",
         [](SmtpAccount& a) { a.user = QStringLiteral("x\r\nMAIL FROM:<a@b>"); }, "line break"},
        {"two senders", [](SmtpAccount& a) { a.from = QStringLiteral("a@b.c> <d@e.f"); },
         "sender address"},
        {"no host", [](SmtpAccount& a) { a.host.clear(); }, "no mail server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear();
        SmtpAccount a = server->account("plain");
        c.change(a);
        const Outcome o = sendAndWait(client, a, message());
        ASSERT_TRUE(o.finished);
        EXPECT_FALSE(o.accepted);
        EXPECT_TRUE(o.detail.contains(QLatin1String(c.expected))) << o.detail.toStdString();
        EXPECT_TRUE(server->conversation().isEmpty());
    }

    // While one send is in flight, a second one returns false and adds no signal: exactly one sent
    // signal arrives, and it reports acceptance.
    QSignalSpy spy(&client, &MailTransport::sent);
    ASSERT_TRUE(client.send(server->account("plain"), message()));
    EXPECT_TRUE(client.isBusy());
    EXPECT_FALSE(client.send(server->account("plain"), message()));
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
}

} // namespace
