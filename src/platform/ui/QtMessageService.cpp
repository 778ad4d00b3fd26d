/*
 * Shows the program's message boxes through QMessageBox, parented to the active window and titled
 * with the program's name when no title is given. Blocking calls run a local box with exec().
 * Notices are heap boxes tracked by their text in m_notices through QPointer, so repeating a
 * notice raises the open box instead of stacking another.
 */
#include "platform/ui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon toQt(MessageService::Icon icon) {
    switch (icon) {
    case MessageService::Icon::Information:
        return QMessageBox::Information;
    case MessageService::Icon::Warning:
        return QMessageBox::Warning;
    case MessageService::Icon::Error:
        return QMessageBox::Critical;
    case MessageService::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString titleOrApp(const QString& title) {
    return title.isEmpty() ? QString::fromUtf16(kAppTitle) : title;
}
} // namespace

void QtMessageService::show(const QString& text, Icon icon, const QString& title) {
    QMessageBox box(toQt(icon), titleOrApp(title), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtMessageService::showNotice(const QString& text, Icon icon, const QString& title) {
    // Not modal and not waited for: the caller goes on at once, the box stays
    // until the user closes it and then deletes itself.
    if (const QPointer<QMessageBox> open = m_notices.value(text); open && open->isVisible()) {
        open->raise();
        return;
    }
    auto* box = new QMessageBox(toQt(icon), titleOrApp(title), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    // Entries whose box is gone are dropped first, so the map does not keep growing with closed
    // notices.
    m_notices.removeIf([](const auto& entry) { return entry.value().isNull(); });
    m_notices.insert(text, box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool QtMessageService::askYesNo(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Question, titleOrApp(title), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}
