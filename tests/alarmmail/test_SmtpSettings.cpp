// The [smtp] section of the settings file and the mail server dialog; the
// dialog's test mail goes through the real SMTP client to local aiosmtpd.
#include "alarmmail/MailAddress.h"
#include "alarmmail/SmtpSettings.h"
#include "alarmmail/SmtpSettingsDialog.h"
#include "platform/mail/SmtpClient.h"

#include "support/SmtpTestServer.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// A [Judge] section with no [smtp] section. Tests write it first and later check that the file
// still starts with exactly these bytes, so saving may only add or rewrite text after them. The
// blanks around the strjrmm value must be kept too.
const QByteArray kJudge = "[Judge]\n"
                          "server_name=127.0.0.1\n"
                          "stremail=boss@kelvor.test\n"
                          "strqyemail=1\n"
                          "strzxylj=/data/avi\n"
                          "strjrmm=  secret  \n";

// The file is overwritten whole. ASSERT_TRUE inside a void helper only returns from the helper, so
// a failed open is recorded as a failure but the calling test carries on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a comparison against it fails rather
// than crashing.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SmtpSettings, SectionReplacesTheBuiltInAccountWithUsualDefaults) {
    TempDir dir;
    const QString ini = dir.file(QStringLiteral("kelvor.ini"));
    write(ini, kJudge);
    // Without an [smtp] section, present() is false and load() falls back to the built-in account,
    // whose user and password are checked only by length (11 and 8 characters).
    EXPECT_FALSE(SmtpSettings::present(ini));
    const SmtpAccount builtIn = SmtpSettings::load(ini);
    EXPECT_EQ(builtIn.host, SmtpSettings::builtIn().host);
    EXPECT_EQ(builtIn.user.size(), 11);
    EXPECT_EQ(builtIn.password.size(), 8);

    struct Case {
        const char* section;
        const char* host;
        int port;
        SmtpAccount::Security security;
        const char* from;
    };
    // Section and key names match in any case. The port defaults by security: 25 for none, 587 for
    // STARTTLS and 465 for ssl. A port that is not a number takes that default, and an unknown
    // security word gives Unknown with 25. A missing from takes the user's value, or stays empty
    // without a user.
    const Case cases[] = {
        {"[smtp]\nhost=mail.example.com\nuser=a@example.com\n", "mail.example.com", 25,
         SmtpAccount::Security::None, "a@example.com"},
        {"[SMTP]\nHOST=mail.example.com\nsecurity=STARTTLS\nuser=a@example.com\nfrom=b@example."
         "com\n",
         "mail.example.com", 587, SmtpAccount::Security::StartTls, "b@example.com"},
        {"[smtp]\nhost=mail.example.com\nsecurity=ssl\nport=2465\n", "mail.example.com", 2465,
         SmtpAccount::Security::Ssl, ""},
        {"[smtp]\nhost=mail.example.com\nsecurity=ssl\nport=none\n", "mail.example.com", 465,
         SmtpAccount::Security::Ssl, ""},
        {"[smtp]\nhost=mail.example.com\nsecurity=tls\n", "mail.example.com", 25,
         SmtpAccount::Security::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The file is rewritten from scratch for each case, so no case sees an earlier case's
        // section.
        write(ini, kJudge + c.section);
        EXPECT_TRUE(SmtpSettings::present(ini));
        const SmtpAccount a = SmtpSettings::load(ini);
        EXPECT_EQ(a.host, QLatin1String(c.host));
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.security, c.security);
        EXPECT_EQ(a.from, QLatin1String(c.from));
    }
}

TEST(SmtpSettings, SavingWritesTheSectionAndLeavesJudgeAsItWas) {
    TempDir dir;
    const QString ini = dir.file(QStringLiteral("kelvor.ini"));
    write(ini, kJudge);
    SmtpAccount a;
    a.host = QStringLiteral("mail.example.com");
    a.port = 587;
    a.user = QStringLiteral("alarm@example.com");
    // The password holds an "=" and a blank, which a key=value line must keep inside the value.
    a.password = QStringLiteral("p=ss word");
    a.from = QStringLiteral("alarm@example.com");
    a.security = SmtpAccount::Security::StartTls;
    SmtpSettings::save(ini, a);
    const QByteArray after = read(ini);
    // startsWith rather than equality: the [smtp] section goes after [Judge], whose bytes stay as
    // they were.
    EXPECT_TRUE(after.startsWith(kJudge));
    const SmtpAccount back = SmtpSettings::load(ini);
    EXPECT_EQ(back.host, a.host);
    EXPECT_EQ(back.port, a.port);
    EXPECT_EQ(back.user, a.user);
    EXPECT_EQ(back.password, a.password);
    EXPECT_EQ(back.from, a.from);
    EXPECT_EQ(back.security, a.security);
}

// Reading trims the blanks around a value and takes off a pair of quotes
// around it; a password typed with either used to come back without them
// after saving, and the login failed.
TEST(SmtpSettings, AValueWithBlanksAtItsEndsOrInQuotesReadsBackAsGiven) {
    TempDir dir;
    const QString ini = dir.file(QStringLiteral("kelvor.ini"));
    // The values cover blanks at both ends, a lone blank, tabs, each quote alone, in a pair and
    // mixed, and an empty pair. save must write each one so that read's trimming and unquoting
    // give it back unchanged.
    const char* const values[] = {"  pass word  ", "\"secret\"", "'secret'", " ",    "\"", "'",
                                  "\"\"",          "a\"b'c",     "\tx\t",    "plain"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        write(ini, kJudge);
        SmtpAccount a;
        a.host = QStringLiteral("mail.example.com");
        a.user = QStringLiteral("alarm@example.com");
        a.password = QString::fromUtf8(value);
        // from ends in a blank as well, so the same round trip is checked on a second field.
        a.from = QString::fromUtf8(value) + QStringLiteral("@example.com ");
        SmtpSettings::save(ini, a);
        const SmtpAccount back = SmtpSettings::read(ini);
        EXPECT_EQ(back.password, a.password);
        EXPECT_EQ(back.from, a.from);
        EXPECT_EQ(back.host, a.host);
        EXPECT_TRUE(read(ini).startsWith(kJudge));
    }
}

// mailboxProblem gives an empty text only for one bare address, with blanks around it allowed. A
// line break, a list split by comma, semicolon or blank, a display name in angle brackets, a
// doubled @ or an empty domain label each give a problem text.
TEST(MailAddress, OneMailboxOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"boss@kelvor.test", true},
        {"first.last+alarm@mail.kelvor.test", true},
        {" boss@kelvor.test\t", true},
        {"", false},
        {"boss", false},
        {"boss@", false},
        {"boss@kelvor.test\r\nRCPT TO:<x@y.z>", false},
        {"boss@kelvor.test\n", false},
        {"a@b.c,d@e.f", false},
        {"a@b.c; d@e.f", false},
        {"a@b.c d@e.f", false},
        {"Boss <boss@kelvor.test>", false},
        {"boss@@kelvor.test", false},
        {"boss@kelvor..test", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(mailboxProblem(QString::fromLatin1(text)).isEmpty(), ok) << text;
    // A local part outside ASCII is refused as well.
    EXPECT_FALSE(mailboxProblem(QStringLiteral("老板@kelvor.test")).isEmpty());
}

// One SmtpTestServer serves the whole suite. SetUp empties its record and writes an ini whose
// [smtp] section points at the server's "plain" account with security none.
class Dialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new SmtpTestServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A server that failed to start reports a non-empty error; asserting here stops each test
        // before it waits on a server that never answers.
        ASSERT_EQ(server->error(), "");
        server->clear();
        const SmtpAccount a = server->account("plain");
        write(ini, kJudge + QStringLiteral("[smtp]\nhost=%1\nport=%2\nuser=%3\npassword=%4\n"
                                           "security=none\n")
                                .arg(a.host)
                                .arg(a.port)
                                .arg(a.user, a.password)
                                .toUtf8());
    }

    // The dialog calls this when it needs a client. made counts the calls, and each client gets
    // the two timeout values and the server's certificates so it can reach the local server.
    SmtpSettingsDialog::TransportFactory factory() {
        return [this] {
            ++made;
            auto c = std::make_unique<SmtpClient>();
            c->setTimeouts(300, 300);
            c->setExtraCaCertificates(server->certificates());
            return c;
        };
    }

    static SmtpTestServer* server;
    TempDir dir;
    // ini is built from dir, which is declared just above it. Members are initialised in
    // declaration order, so moving dir below ini would use it before it exists.
    QString ini = dir.file(QStringLiteral("kelvor.ini"));
    int made = 0;
};

SmtpTestServer* Dialog::server = nullptr;

TEST_F(Dialog, ShowsTheFileAndTheTestMailShowsTheServersAnswer) {
    SmtpSettingsDialog dialog(ini, factory());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("邮件服务器设置"));
    // Host and port come from the [smtp] section, and the test recipient comes from stremail in
    // [Judge].
    EXPECT_EQ(dialog.hostEdit->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog.portSpin->value(), server->port("plain"));
    EXPECT_EQ(dialog.testToEdit->text(), QStringLiteral("boss@kelvor.test"));
    EXPECT_EQ(dialog.testButton->text(), QStringLiteral("发送测试邮件"));

    struct Case {
        const char* name;
        const char* password;
        bool accepted;
        const char* shown;
    };
    // With the server's password the mail is accepted with 250 and arrives. With a wrong one, the
    // client's login error with 535 is shown and nothing arrives.
    const Case cases[] = {
        {"accepted", SmtpTestServer::kPassword, true, "服务器已接受测试邮件：250"},
        {"login refused", "wrong", false, "测试邮件发送失败：login refused: 535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear();
        dialog.passwordEdit->setText(QString::fromLatin1(c.password));
        // The spy exists before the click, so a testMailFinished that comes quickly is still
        // caught.
        QSignalSpy spy(&dialog, &SmtpSettingsDialog::testMailFinished);
        dialog.testButton->click();
        // The button stays disabled until testMailFinished has come, then is enabled again.
        EXPECT_FALSE(dialog.testButton->isEnabled());
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.accepted);
        EXPECT_TRUE(dialog.answerLabel->text().startsWith(QString::fromUtf8(c.shown)))
            << dialog.answerLabel->text().toStdString();
        EXPECT_TRUE(dialog.testButton->isEnabled());
        EXPECT_EQ(server->messages().size(), c.accepted ? 1 : 0);
    }
    // Two sends yet one call of the factory: the dialog keeps the client it made for the first
    // mail.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(server->messages().size(), 0);

    // A test address that is not one mailbox never reaches the server.
    server->clear();
    // The address carries CR LF and a second RCPT command. The dialog refuses it before any client
    // talks to the server, so the conversation stays empty.
    dialog.testToEdit->setText(QStringLiteral("a@b.c\r\nRCPT TO:<d@e.f>"));
    dialog.testButton->click();
    EXPECT_TRUE(dialog.answerLabel->text().startsWith(QStringLiteral("测试收件地址不可用")));
    EXPECT_TRUE(server->conversation().isEmpty());
}

TEST_F(Dialog, OkWritesTheSectionCancelWritesNothing) {
    const QByteArray before = read(ini);
    {
        SmtpSettingsDialog dialog(ini, factory());
        dialog.hostEdit->setText(QStringLiteral("other.example.com"));
        // reject() writes nothing, even though the host was edited.
        dialog.reject();
    }
    EXPECT_EQ(read(ini), before);
    {
        SmtpSettingsDialog dialog(ini, factory());
        dialog.hostEdit->setText(QStringLiteral("mail.example.com"));
        // Index 2 gives ssl and index 1 STARTTLS. Switching to ssl keeps the server's unusual
        // port. After 465 is set by hand, switching to STARTTLS moves the port to its usual 587.
        dialog.securityBox->setCurrentIndex(2); // ssl: the usual port follows only if it was usual
        EXPECT_EQ(dialog.portSpin->value(), server->port("plain"));
        dialog.portSpin->setValue(465);
        dialog.securityBox->setCurrentIndex(1);
        EXPECT_EQ(dialog.portSpin->value(), 587);
        // saveAndClose writes the section behind the untouched [Judge] bytes and accepts the
        // dialog.
        dialog.saveAndClose();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(read(ini).startsWith(kJudge));
    const SmtpAccount a = SmtpSettings::load(ini);
    EXPECT_EQ(a.host, QStringLiteral("mail.example.com"));
    EXPECT_EQ(a.port, 587);
    EXPECT_EQ(a.security, SmtpAccount::Security::StartTls);
    // Opening, editing and saving never ask the factory for a client.
    EXPECT_EQ(made, 0);
}

} // namespace
