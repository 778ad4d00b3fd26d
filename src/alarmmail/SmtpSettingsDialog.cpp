/*
 * Fills the fields from the [smtp] section of the settings file when the dialog is built, and
 * takes the test recipient from the "judge" section, falling back to the sender address. account()
 * rebuilds an SmtpAccount from the fields at every call, so the test mail and the save both use
 * what is on screen, not what was loaded. The transport is made on the first test mail, and its
 * sent signal reaches onSent, which re-enables the test button and reports the answer.
 * m_lastSecurity follows the combo box index so that securityChanged can tell whether the port
 * still equals the old security's usual port.
 */
#include "alarmmail/SmtpSettingsDialog.h"

#include "alarmmail/MailAddress.h"
#include "alarmmail/SmtpSettings.h"
#include "platform/profile/ProfileFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The order must match the combo box items: combo index i stands for kSecurities[i], in both
// directions.
const SmtpAccount::Security kSecurities[] = {
    SmtpAccount::Security::None, SmtpAccount::Security::StartTls, SmtpAccount::Security::Ssl};

// Returns the combo index for a security, or 0 (no encryption) for a value not in the table.
int securityIndex(SmtpAccount::Security s) {
    // 3 is the length of kSecurities and the number of combo items; the three must stay in step.
    for (int i = 0; i < 3; ++i) {
        if (kSecurities[i] == s)
            return i;
    }
    return 0;
}

} // namespace

SmtpSettingsDialog::SmtpSettingsDialog(QString settingsPath, TransportFactory transportFactory,
                                       QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath)),
      m_factory(std::move(transportFactory)) {
    setObjectName(QStringLiteral("SmtpSettingsDialog"));
    setWindowTitle(QStringLiteral("邮件服务器设置"));

    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("hostEdit"));
    portSpin = new QSpinBox(this);
    portSpin->setObjectName(QStringLiteral("portSpin"));
    portSpin->setRange(1, 65535);
    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    fromEdit = new QLineEdit(this);
    fromEdit->setObjectName(QStringLiteral("fromEdit"));
    securityBox = new QComboBox(this);
    securityBox->setObjectName(QStringLiteral("securityBox"));
    securityBox->addItems({QStringLiteral("无加密 (none)"), QStringLiteral("STARTTLS (starttls)"),
                           QStringLiteral("SSL/TLS (ssl)")});
    testToEdit = new QLineEdit(this);
    testToEdit->setObjectName(QStringLiteral("testToEdit"));
    testButton = new QPushButton(QStringLiteral("发送测试邮件"), this);
    testButton->setObjectName(QStringLiteral("testButton"));
    answerLabel = new QLabel(this);
    answerLabel->setObjectName(QStringLiteral("answerLabel"));
    answerLabel->setWordWrap(true);
    answerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器："), hostEdit);
    form->addRow(QStringLiteral("端口："), portSpin);
    form->addRow(QStringLiteral("加密方式："), securityBox);
    form->addRow(QStringLiteral("用户名："), userEdit);
    form->addRow(QStringLiteral("密码："), passwordEdit);
    form->addRow(QStringLiteral("发件地址："), fromEdit);
    form->addRow(QStringLiteral("测试收件地址："), testToEdit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(testButton);
    layout->addWidget(answerLabel);
    layout->addWidget(buttons);

    // The file's values; an empty section shows empty fields with the usual
    // port, not the built-in account.
    const SmtpAccount a = SmtpSettings::read(m_settingsPath);
    hostEdit->setText(a.host);
    // Set by hand because securityChanged is not yet connected and will not run for this first
    // index.
    m_lastSecurity = securityIndex(a.security);
    securityBox->setCurrentIndex(m_lastSecurity);
    portSpin->setValue(a.port);
    userEdit->setText(a.user);
    passwordEdit->setText(a.password);
    fromEdit->setText(a.from);
    const QString recipient =
        ProfileFile(m_settingsPath)
            .readString(QStringLiteral("judge"), QStringLiteral("stremail"), {});
    // An empty "stremail" key makes the sender address the test recipient.
    testToEdit->setText(recipient.isEmpty() ? a.from : recipient);

    // Connected only after the fields are filled, so loading the security never rewrites the
    // loaded port.
    connect(securityBox, &QComboBox::currentIndexChanged, this,
            &SmtpSettingsDialog::securityChanged);
    connect(testButton, &QPushButton::clicked, this, &SmtpSettingsDialog::sendTestMail);
    connect(buttons, &QDialogButtonBox::accepted, this, &SmtpSettingsDialog::saveAndClose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SmtpSettingsDialog::~SmtpSettingsDialog() = default;

SmtpAccount SmtpSettingsDialog::account() const {
    SmtpAccount a;
    // Host, user and sender are trimmed, but the password is not, since spaces may belong to it.
    a.host = hostEdit->text().trimmed();
    a.port = portSpin->value();
    a.user = userEdit->text().trimmed();
    a.password = passwordEdit->text();
    a.from = fromEdit->text().trimmed();
    // An empty sender address takes the user name, so the mail always has a From value.
    if (a.from.isEmpty())
        a.from = a.user;
    const int index = securityBox->currentIndex();
    // An index of -1 (nothing chosen) or any index outside the table gives no encryption.
    a.security = index >= 0 && index < 3 ? kSecurities[index] : SmtpAccount::Security::None;
    return a;
}

void SmtpSettingsDialog::securityChanged(int index) {
    // The port follows the security while it is the usual one.
    if (index < 0 || index >= 3)
        return;
    // A port the user typed by hand is kept. Only a port that still equals the previous security's
    // usual port moves to the new security's usual port. For example, a port left at StartTls's
    // usual value becomes Ssl's usual value when Ssl is picked.
    if (portSpin->value() == SmtpSettings::defaultPort(kSecurities[m_lastSecurity]))
        portSpin->setValue(SmtpSettings::defaultPort(kSecurities[index]));
    m_lastSecurity = index;
}

void SmtpSettingsDialog::sendTestMail() {
    const QString to = mailboxOf(testToEdit->text());
    // A non-empty problem text means the address is refused; nothing is sent and the transport is
    // not created.
    const QString problem = mailboxProblem(testToEdit->text());
    if (!problem.isEmpty()) {
        answerLabel->setText(QStringLiteral("测试收件地址不可用：") + problem);
        return;
    }
    // The transport is made and connected once, so onSent runs once per answer and not once per
    // click.
    if (!m_transport) {
        m_transport = m_factory();
        connect(m_transport.get(), &MailTransport::sent, this, &SmtpSettingsDialog::onSent);
    }
    const SmtpAccount a = account();
    MailMessage m;
    m.fromAddress = a.from;
    m.fromName = a.user;
    m.to = to;
    m.subject = QStringLiteral("Kelvor报警邮件测试");
    m.body = QStringList{QStringLiteral("这是一封测试邮件，邮件服务器设置可以发送报警邮件。")};
    m.date = m_clock.now();
    // A false return leaves the button enabled and sends nothing. A true return disables the
    // button until onSent answers.
    if (!m_transport->send(a, m)) {
        answerLabel->setText(QStringLiteral("上一封测试邮件还在发送中。"));
        return;
    }
    testButton->setEnabled(false);
    answerLabel->setText(QStringLiteral("正在发送测试邮件…"));
}

void SmtpSettingsDialog::onSent(bool accepted, const QString& detail) {
    testButton->setEnabled(true);
    answerLabel->setText(accepted ? QStringLiteral("服务器已接受测试邮件：") + detail
                                  : QStringLiteral("测试邮件发送失败：") + detail);
    // Emitted for both outcomes, after the label has been updated.
    Q_EMIT testMailFinished(accepted, detail);
}

void SmtpSettingsDialog::saveAndClose() {
    try {
        // Saves what the fields show now; the dialog closes only if the write succeeds.
        SmtpSettings::save(m_settingsPath, account());
    } catch (const ProfileWriteError& e) {
        answerLabel->setText(QStringLiteral("设置无法保存：") + e.message());
        return;
    }
    accept();
}
