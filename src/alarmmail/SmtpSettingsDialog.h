#pragma once

#include "platform/core/Clock.h"
#include "platform/mail/MailTransport.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "邮件服务器设置": edits the [smtp] section of the settings file (host, port,
// user, password, sender address, security) and sends one test mail with the
// values as they stand, showing the server's answer. "确定" writes the six
// keys (the section "judge" is left alone) and closes; a file that cannot be
// written is said in the dialog, which then stays open. "取消" writes nothing.
//
// The transport for the test mail comes from the factory, made when the first
// test mail goes out and kept for the dialog's life. The test mail is sent
// asynchronously; the dialog stays usable while it runs.
class SmtpSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    using TransportFactory = std::function<std::unique_ptr<MailTransport>()>;

    SmtpSettingsDialog(QString settingsPath, TransportFactory transportFactory,
                       QWidget* parent = nullptr);
    ~SmtpSettingsDialog() override;

    // The account as the fields say.
    SmtpAccount account() const;

    void sendTestMail();
    void saveAndClose();

    QLineEdit* hostEdit;
    QSpinBox* portSpin;
    QLineEdit* userEdit;
    QLineEdit* passwordEdit;
    QLineEdit* fromEdit;
    QComboBox* securityBox;
    QLineEdit* testToEdit;
    QPushButton* testButton;
    QLabel* answerLabel;

Q_SIGNALS:
    // A test mail has ended; the label shows the same.
    void testMailFinished(bool accepted, const QString& detail);

private:
    void securityChanged(int index);
    void onSent(bool accepted, const QString& detail);

    QString m_settingsPath;
    TransportFactory m_factory;
    std::unique_ptr<MailTransport> m_transport;
    SystemClock m_clock;
    int m_lastSecurity = 0;
};
