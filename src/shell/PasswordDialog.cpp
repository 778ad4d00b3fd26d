/*
 * Implements PasswordGate with a modal dialog: ask() runs it and returns whether the typed text
 * matched the stored entry password. The outcome lives in m_result, which only okClick sets to
 * true. The dialog can be left only through its two buttons. reject() drops every call unless
 * m_closingByButton is raised, and the key handler swallows Enter and Escape.
 */
#include "shell/PasswordDialog.h"

#include "platform/core/MessageService.h"
#include "settings/TGlobal.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(const TGlobal& global, MessageService& messages,
                               const QString& backCaption, const QSize& outerSize, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_global(global),
      m_messages(messages), m_edit(new QLineEdit(this)),
      m_ok(new QPushButton(QStringLiteral("确定"), this)),
      m_back(new QPushButton(backCaption, this)) {
    setWindowTitle(QStringLiteral("Kelvor视频监控录像软件"));
    setModal(true);
    setFixedSize(outerSize);
    QFont f = font();
    f.setBold(true);
    setFont(f);

    auto* label = new QLabel(QStringLiteral("Kelvor视频监控录像软件登录密码："), this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    m_ok->setObjectName(QStringLiteral("BitBtn1"));
    m_back->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {m_ok, m_back}) {
        // Neither button is made the default, so QDialog's own Enter handling has no button to
        // click.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_back);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &PasswordDialog::okClick);
    connect(m_back, &QPushButton::clicked, this, &PasswordDialog::backClick);
}

bool PasswordDialog::ask() {
    // Reset before every run, so a dialog that succeeded before starts out failed.
    m_result = false;
    exec();
    return m_result;
}

void PasswordDialog::showEvent(QShowEvent* event) {
    // The field is cleared and focused on every show, so a reused dialog never shows the last
    // attempt.
    m_edit->clear();
    m_edit->setFocus();
    QDialog::showEvent(event);
}

void PasswordDialog::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape have no button to press here.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void PasswordDialog::reject() {
    // The dialog has no close button; only its own buttons close it.
    if (m_closingByButton)
        QDialog::reject();
}

void PasswordDialog::okClick() {
    // This is an exact QString comparison, so case and surrounding spaces count.
    if (m_edit->text() == m_global.strjrmm) {
        m_result = true;
        accept();
    } else {
        m_result = false;
        // After a wrong password the dialog stays open and the field keeps its text for another
        // try.
        m_messages.show(QStringLiteral("登录密码不对！"));
    }
}

void PasswordDialog::backClick() {
    m_result = false;
    m_closingByButton = true;
    // The flag is lowered straight after, so every later reject call is dropped again.
    QDialog::reject();
    m_closingByButton = false;
}
