// The alarm mail dispatcher against a copy of the real database file, with a
// fixed clock: first with a transport that answers when the test says, then
// through the real SMTP client to the local aiosmtpd servers, whose parsed
// messages and attachments are read back (the archives with libzip).
#include "alarmmail/AlarmMailConfig.h"
#include "alarmmail/MailDispatcher.h"
#include "platform/core/ErrorReport.h"
#include "platform/mail/SmtpClient.h"
#include "store/Alarms.h"
#include "store/Tdbhouse.h"

#include "support/FakeClock.h"
#include "support/FakeMailTransport.h"
#include "support/SmtpTestServer.h"
#include "support/TempDir.h"
#include "support/ZipReadBack.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// These are the settings the dispatcher reads on each tick. Tests change on, email and acct
// between ticks.
struct TestConfig final : AlarmMailConfig {
    QString on = QStringLiteral("1");
    QString email = QStringLiteral("boss@kelvor.test");
    SmtpAccount acct;
    QString strqyemail() const override { return on; }
    QString stremail() const override { return email; }
    SmtpAccount account() const override { return acct; }
};

using Row = store::AlarmRow;

// A program folder with the database, the rows and their pictures.
class MailFixture : public ::testing::Test {
protected:
    // The error report is kept off stderr so that its entries can be read back and counted.
    MailFixture() {
        errors.setEchoToStderr(false);
        layOutProgramFolder(dir, {"sourcejpg"});
        EXPECT_TRUE(db.open(dir.folder()));
    }

    // Each picture has its own length (5000 + n bytes after the header) and its own fill letter;
    // for example, n = 3 gives 5003 'd' bytes. An archive entry stored under the wrong name
    // therefore fails expectBatch.
    static QByteArray picture(int n) {
        QByteArray b = "\xff\xd8\xff\xe0 picture " + QByteArray::number(n);
        b += QByteArray(5000 + n, static_cast<char>('a' + n % 26));
        return b;
    }

    // Adds n unsent snapshots; returns their file names, oldest first.
    QStringList addRows(int n) {
        QStringList names;
        for (int i = 0; i < n; ++i) {
            // The counter runs across calls, so names never repeat: k = 7 gives
            // "26120109300007.jpg".
            const int k = ++m_counter;
            const QString name = QStringLiteral("2612010930%1.jpg").arg(k, 4, 10, QLatin1Char('0'));
            const QString path = dir.folder() + QStringLiteral("sourcejpg/") + name;
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(picture(k));
            f.close();
            m_pictures.insert(name, picture(k));
            // The row is stamped with the fake clock's time and starts unsent ('N' in marks()).
            store::insertAlarm(db, path, clock.now());
            names.append(name);
        }
        return names;
    }

    std::vector<Row> rows() { return store::allAlarms(db); }

    // The sendbz of every row in iid order, joined; for example, "YYN" means the two oldest rows
    // are marked sent.
    QString marks() {
        QString s;
        for (const Row& r : rows())
            s += r.sendbz;
        return s;
    }

    // Entries of an archive given as bytes, read back with libzip.
    ZipReadBack readZip(const QByteArray& bytes) {
        // ZipReadBack reads from a path, so the bytes are written to a file first.
        const QString path = dir.file(QStringLiteral("readback.zip"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return ZipReadBack(path);
    }

    // The archive must hold exactly these names in this order, all deflated. Each entry must be
    // byte for byte the picture written under that name.
    void expectBatch(const ZipReadBack& zip, const QStringList& names) {
        ASSERT_TRUE(zip.ok);
        EXPECT_TRUE(zip.allDeflated);
        EXPECT_EQ(zip.names, names);
        for (const QString& n : names)
            EXPECT_EQ(zip.entries.value(n), m_pictures.value(n)) << n.toStdString();
    }

    QString folder(const char* name) const { return dir.folder() + QString::fromLatin1(name); }

    TempDir dir;
    Tdbhouse db;
    FakeClock clock{QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5))};
    ErrorReport errors{clock};
    TestConfig config;

private:
    int m_counter = 0;
    QMap<QString, QByteArray> m_pictures;
};

// --- the dispatcher's rules, with a transport the test answers --------------

class Dispatcher : public MailFixture {
protected:
    FakeMailTransport transport;
    // Declared after transport, so it is built after it. db, clock, errors and config come from
    // the fixture, which is built first.
    MailDispatcher dispatcher{db, transport, config, clock, errors, dir.folder()};
};

// Only "1" turns mail on; "0", "" and "true" do not. Each case runs three ticks 3 s apart. Mail
// being off is not an error, so the report stays empty.
TEST_F(Dispatcher, MailOffOrNoAddressSendsNothingAndChangesNoRow) {
    addRows(3);
    const std::pair<const char*, const char*> cases[] = {{"0", "boss@kelvor.test"},
                                                         {"", "boss@kelvor.test"},
                                                         {"true", "boss@kelvor.test"},
                                                         {"1", ""}};
    for (const auto& [on, email] : cases) {
        SCOPED_TRACE(std::string(on) + "/" + email);
        config.on = QString::fromLatin1(on);
        config.email = QString::fromLatin1(email);
        for (int i = 0; i < 3; ++i) {
            dispatcher.mailWaitingSnapshots();
            clock.advanceSecs(3);
        }
        EXPECT_TRUE(transport.sent_.isEmpty());
        EXPECT_EQ(marks(), QStringLiteral("NNN"));
        EXPECT_TRUE(errors.entries().isEmpty());
    }
}

// From 25 rows the first tick sends the 20 oldest. The subject uses the clock's 9:30:05 with the
// hour unpadded, and the archive is named after the clock as MMddHHmmss.
TEST_F(Dispatcher, BatchOf20OldestFirstIsMarkedOnlyWhenTheServerAccepted) {
    const QStringList names = addRows(25);
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 1);
    const FakeMailTransport::Sent& first = transport.sent_[0];
    EXPECT_EQ(first.message.subject, QStringLiteral("报警数据发送时间：2026-12-01 9:30:05"));
    EXPECT_EQ(first.message.body, QStringList{QStringLiteral("报警数据发送记录图片，请下载附件")});
    EXPECT_EQ(first.message.to, QStringLiteral("boss@kelvor.test"));
    EXPECT_EQ(first.message.attachmentPath, folder("zipfile/1201093005.zip"));
    expectBatch(readZip(first.attachment), names.mid(0, 20));
    EXPECT_FALSE(QFileInfo::exists(folder("bjjpg"))); // deleted once the archive was complete

    // While the server has not answered, the rows wait and ticks do nothing.
    EXPECT_EQ(marks(), QString(25, QLatin1Char('N')));
    // A tick while a send awaits its answer starts nothing.
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(transport.sent_.size(), 1);
    EXPECT_TRUE(dispatcher.isSending());

    transport.answer(true, QStringLiteral("250 OK"));
    EXPECT_EQ(marks(), QString(20, QLatin1Char('Y')) + QString(5, QLatin1Char('N')));
    EXPECT_TRUE(QFileInfo::exists(folder("zipfile/1201093005.zip"))); // archives stay

    // The clock has now moved 3 + 3 s from 9:30:05, so the second archive is 1201093011. It
    // carries the remaining 5 rows.
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 2);
    EXPECT_EQ(transport.sent_[1].message.attachmentPath, folder("zipfile/1201093011.zip"));
    expectBatch(readZip(transport.sent_[1].attachment), names.mid(20));
    transport.answer(true, QStringLiteral("250 OK"));
    EXPECT_EQ(marks(), QString(25, QLatin1Char('Y')));
    // Every row is marked, so a further tick has nothing to send.
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(transport.sent_.size(), 2);
    EXPECT_TRUE(errors.entries().isEmpty());
}

// After each failure the wait doubles from 3 s and stops at 300 s. Each round checks that one
// second short of the wait sends nothing and that the full wait sends again. That makes 1 + 9 = 10
// sends before the success and 11 after the new row.
TEST_F(Dispatcher, FailedSendsKeepTheRowsAndRetryWithAGrowingIntervalUntilASuccess) {
    const QStringList names = addRows(3);
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 1);
    const int waits[] = {3, 6, 12, 24, 48, 96, 192, 300, 300};
    for (int wait : waits) {
        SCOPED_TRACE(wait);
        const QString archive = transport.sent_.last().message.attachmentPath;
        transport.answer(false, QStringLiteral("451 4.3.0 try again later"));
        EXPECT_EQ(marks(), QStringLiteral("NNN"));
        // After a failed send its archive is deleted, so only mailed archives remain in zipfile.
        EXPECT_FALSE(QFileInfo::exists(archive)); // an archive not mailed is no record
        const qsizetype before = transport.sent_.size();
        clock.advanceSecs(wait - 1);
        dispatcher.mailWaitingSnapshots();
        EXPECT_EQ(transport.sent_.size(), before);
        clock.advanceSecs(1);
        dispatcher.mailWaitingSnapshots();
        ASSERT_EQ(transport.sent_.size(), before + 1);
        expectBatch(readZip(transport.sent_.last().attachment), names);
    }
    // One line in the error report, counted, naming the server's reply.
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(errors.entries()[0].text.contains(QLatin1String("451 4.3.0 try again later")));
    EXPECT_EQ(errors.entries()[0].count, 9);

    transport.answer(true, QStringLiteral("250 OK"));
    EXPECT_EQ(marks(), QStringLiteral("YYY"));
    // A success clears the pending wait, so the row added next goes out on the next tick, 3 s
    // later.
    EXPECT_FALSE(dispatcher.nextAttempt().isValid());
    addRows(1);
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(transport.sent_.size(), 11);
}

// After two failures the wait is 6 s, so one second in nothing is sent. Changing the password
// sends at once without moving the clock.
TEST_F(Dispatcher, ANewAccountOrAddressIsTriedAtOnceDuringTheWait) {
    addRows(2);
    dispatcher.mailWaitingSnapshots();
    transport.answer(false, QStringLiteral("535 login refused"));
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    transport.answer(false, QStringLiteral("535 login refused"));
    EXPECT_EQ(transport.sent_.size(), 2);
    clock.advanceSecs(1);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(transport.sent_.size(), 2); // still waiting
    config.acct.password = QStringLiteral("the right one");
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 3);
    EXPECT_EQ(transport.sent_[2].account.password, QStringLiteral("the right one"));
}

// When every picture is gone, the rows are marked without a mail. In the second batch rows()[4] is
// the middle one of the three new rows (indices 3 to 5), so the archive carries names[0] and
// names[2]. All six rows end marked.
TEST_F(Dispatcher, BatchWhosePicturesAreGoneIsMarkedWithoutAMailAndAPartlyGoneOneCarriesTheRest) {
    addRows(3);
    for (const Row& r : rows())
        QFile::remove(r.strpath);
    dispatcher.mailWaitingSnapshots();
    EXPECT_TRUE(transport.sent_.isEmpty());
    EXPECT_EQ(marks(), QStringLiteral("YYY"));

    const QStringList names = addRows(3);
    QFile::remove(rows()[4].strpath);
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 1);
    expectBatch(readZip(transport.sent_[0].attachment), {names[0], names[2]});
    transport.answer(true, QStringLiteral("250 OK"));
    EXPECT_EQ(marks(), QStringLiteral("YYYYYY"));
}

// Addresses with line breaks, commas, blanks or no '@' are refused. Over four ticks each is
// reported once (count 1), on a single line. Blanks around one address are trimmed and the address
// is then accepted.
TEST_F(Dispatcher, AddressThatIsNotOneMailboxNeverReachesTheTransportAndIsReportedOnce) {
    addRows(2);
    const char* addresses[] = {"boss@kelvor.test\r\nRCPT TO:<spy@elsewhere.test>",
                               "boss@kelvor.test\n", "boss@kelvor.test, spy@elsewhere.test",
                               "boss@kelvor.test spy@elsewhere.test", "boss"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        const qsizetype before = errors.entries().size();
        config.email = QString::fromLatin1(address);
        for (int i = 0; i < 4; ++i) {
            dispatcher.mailWaitingSnapshots();
            clock.advanceSecs(3);
        }
        EXPECT_TRUE(transport.sent_.isEmpty());
        EXPECT_EQ(marks(), QStringLiteral("NN"));
        ASSERT_EQ(errors.entries().size(), before + 1);
        EXPECT_EQ(errors.entries().last().count, 1);
        EXPECT_FALSE(errors.entries().last().text.contains(QLatin1Char('\n')));
    }
    config.email = QStringLiteral("  boss@kelvor.test ");
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 1);
    EXPECT_EQ(transport.sent_[0].message.to, QStringLiteral("boss@kelvor.test"));
}

// The server accepts while the database is closed, so the marks cannot be written and one error is
// reported. The next tick throws DbError. After reopening, the rows are still 'N' and are marked
// on a later tick without a second mail.
TEST_F(Dispatcher, RowsAcceptedWhileTheDatabaseIsAwayAreMarkedWhenItIsBack) {
    addRows(2);
    dispatcher.mailWaitingSnapshots();
    ASSERT_EQ(transport.sent_.size(), 1);
    db.close();
    transport.answer(true, QStringLiteral("250 OK"));
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_THROW(dispatcher.mailWaitingSnapshots(), DbError); // the caller's guard reports it
    ASSERT_TRUE(db.open(dir.folder()));
    EXPECT_EQ(marks(), QStringLiteral("NN"));
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(marks(), QStringLiteral("YY"));
    EXPECT_EQ(transport.sent_.size(), 1); // not mailed twice
}

// A plain file named bjjpg keeps the staging folder from being made. This counts as a failed send:
// an error entry, a pending wait, and no rows marked. After it is removed, the first 3 s wait
// passes and the batch is sent.
TEST_F(Dispatcher, AStagingFolderThatCannotBeMadeIsAFailedSendAndLosesNothing) {
    addRows(2);
    QFile blocker(folder("bjjpg"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    dispatcher.mailWaitingSnapshots();
    EXPECT_TRUE(transport.sent_.isEmpty());
    EXPECT_EQ(marks(), QStringLiteral("NN"));
    ASSERT_EQ(errors.entries().size(), 1);
    EXPECT_TRUE(dispatcher.nextAttempt().isValid());
    QFile::remove(folder("bjjpg"));
    clock.advanceSecs(3);
    dispatcher.mailWaitingSnapshots();
    EXPECT_EQ(transport.sent_.size(), 1);
}

// --- through the SMTP client to a real server -------------------------------

class DispatcherOnServer : public MailFixture {
protected:
    // One server runs for the whole suite. SetUp checks that it started and clears what earlier
    // tests left behind.
    static void SetUpTestSuite() { server = new SmtpTestServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(server->error(), "");
        server->clear();
        // The 300 ms timeouts give the "within 0.3 s" message of the silent server. The server's
        // certificates are added so that TLS connections to it can be verified.
        client.setTimeouts(300, 300);
        client.setExtraCaCertificates(server->certificates());
        config.acct = server->account("plain");
    }

    // One tick and, when it started a send, its end.
    std::optional<bool> tickAndWait() {
        // The spy is made before the tick so that it cannot miss a sendFinished emitted during it.
        QSignalSpy spy(&dispatcher, &MailDispatcher::sendFinished);
        dispatcher.mailWaitingSnapshots();
        // Returns nullopt when the tick started no send or when no end came within 10 s. Otherwise
        // it returns the flag that sendFinished carried.
        if (!dispatcher.isSending())
            return std::nullopt;
        if (!spy.wait(10000))
            return std::nullopt;
        return spy.at(0).at(0).toBool();
    }

    static SmtpTestServer* server;
    SmtpClient client;
    MailDispatcher dispatcher{db, client, config, clock, errors, dir.folder()};
};

SmtpTestServer* DispatcherOnServer::server = nullptr;

// The 45 rows go out oldest first as 20, 20 and 5, three seconds apart, giving the three archive
// stamps.
TEST_F(DispatcherOnServer, FortyFiveRowsGoOutAsThreeMailsOf20_20And5OldestFirst) {
    const QStringList names = addRows(45);
    const QString stamps[] = {"1201093005", "1201093008", "1201093011"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tickAndWait(), std::optional<bool>(true));
        clock.advanceSecs(3);
    }
    EXPECT_EQ(tickAndWait(), std::nullopt); // nothing left
    EXPECT_EQ(marks(), QString(45, QLatin1Char('Y')));

    const QList<QJsonObject> msgs = server->messages();
    ASSERT_EQ(msgs.size(), 3);
    const QStringList batches[] = {names.mid(0, 20), names.mid(20, 20), names.mid(40)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& m = msgs[i];
        const QDateTime at = QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5)).addSecs(3 * i);
        EXPECT_EQ(m["subject"].toString(), QStringLiteral("报警数据发送时间：") +
                                               at.toString(QStringLiteral("yyyy-MM-dd H:mm:ss")));
        EXPECT_EQ(m["rcpt_tos"].toArray().size(), 1);
        EXPECT_EQ(m["mail_from"].toString(), QString::fromLatin1(SmtpTestServer::kUser));
        const QJsonArray parts = m["parts"].toArray();
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0]["content_type"].toString(), QLatin1String("text/html"));
        EXPECT_EQ(parts[0]["charset"].toString(), QLatin1String("gbk"));
        EXPECT_EQ(parts[0]["text"].toString().trimmed(),
                  QStringLiteral("报警数据发送记录图片，请下载附件"));
        const QJsonArray atts = m["attachments"].toArray();
        ASSERT_EQ(atts.size(), 1);
        EXPECT_EQ(atts[0]["filename"].toString(), stamps[i] + QStringLiteral(".zip"));
        expectBatch(ZipReadBack(atts[0]["path"].toString()), batches[i]);
    }
    // Each connection named the recipient once and the previous one was
    // closed by QUIT at the start of the next send.
    const QList<int> conns = server->connections();
    ASSERT_EQ(conns.size(), 3);
    for (int c : conns)
        EXPECT_EQ(server->linesOf(c).filter(QLatin1String("RCPT TO")).size(), 1);
    EXPECT_EQ(server->linesOf(conns[0]).last(), QLatin1String("QUIT"));
    EXPECT_TRUE(errors.entries().isEmpty());
}

TEST_F(DispatcherOnServer, FailedSendsLoseNothingAndTheNextSuccessfulSendMailsTheBatch) {
    struct Case {
        const char* name;
        std::function<void(TestConfig&)> breakIt;
        const char* expected;
    };
    const Case cases[] = {
        {"server down", [](TestConfig& c) { c.acct.port = SmtpTestServer::closedPort(); },
         "cannot connect"},
        {"login refused", [](TestConfig& c) { c.acct.password = QStringLiteral("wrong"); },
         "login refused: 535"},
        {"recipient refused", [](TestConfig& c) { c.email = QStringLiteral("refuse@kelvor.test"); },
         "recipient refused: 550"},
        {"never answers", [](TestConfig& c) { c.acct.port = server->port("silent"); },
         "no reply from the server within 0.3 s"},
        {"closes during DATA", [](TestConfig& c) { c.acct.port = server->port("dropdata"); },
         "closed the connection"},
        {"10 MB reply line", [](TestConfig& c) { c.acct.port = server->port("flood"); },
         "longer than 4096 bytes"},
        {"STARTTLS on a server without it",
         [](TestConfig& c) { c.acct.security = SmtpAccount::Security::StartTls; },
         "STARTTLS refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear();
        const QStringList names = addRows(3);
        // A copy of the working settings, restored after the broken send.
        const TestConfig good = config;
        c.breakIt(config);
        EXPECT_EQ(tickAndWait(), std::optional<bool>(false));
        // Rows from earlier cases are already 'Y', so only the last three are checked.
        EXPECT_TRUE(marks().endsWith(QLatin1String("NNN")));
        ASSERT_FALSE(errors.entries().isEmpty());
        EXPECT_TRUE(errors.entries().last().text.contains(QLatin1String(c.expected)))
            << errors.entries().last().text.toStdString();
        EXPECT_TRUE(server->messages().isEmpty());

        // Restoring the account or address counts as a new one, which is tried at once without
        // waiting out the failure's interval.
        config.email = good.email;
        config.acct = good.acct;
        EXPECT_EQ(tickAndWait(), std::optional<bool>(true));
        EXPECT_FALSE(marks().contains(QLatin1Char('N')));
        const QList<QJsonObject> msgs = server->messages();
        ASSERT_EQ(msgs.size(), 1);
        expectBatch(ZipReadBack(msgs[0]["attachments"]
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QLatin1String("path"))
                                    .toString()),
                    names);
        // The clock moves on so that the next case's archive gets a name of its own.
        clock.advanceSecs(3);
    }
}

// Both the StartTLS and SSL modes of the server deliver the batch intact.
TEST_F(DispatcherOnServer, StartTlsAndSslAccountsMail) {
    const std::pair<const char*, SmtpAccount::Security> cases[] = {
        {"starttls", SmtpAccount::Security::StartTls}, {"ssl", SmtpAccount::Security::Ssl}};
    for (const auto& [name, security] : cases) {
        SCOPED_TRACE(name);
        server->clear();
        const QStringList names = addRows(2);
        config.acct = server->account(name, security);
        EXPECT_EQ(tickAndWait(), std::optional<bool>(true));
        const QList<QJsonObject> msgs = server->messages();
        ASSERT_EQ(msgs.size(), 1);
        expectBatch(ZipReadBack(msgs[0]["attachments"]
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QLatin1String("path"))
                                    .toString()),
                    names);
        clock.advanceSecs(3);
    }
}

} // namespace
