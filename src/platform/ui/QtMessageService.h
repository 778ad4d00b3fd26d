#pragma once

#include "platform/core/MessageService.h"

#include <QHash>
#include <QPointer>

class QMessageBox;

// Message boxes shown with QMessageBox, modal to the active window, titled
// with the application title. A notice whose text is already on the screen
// is not shown a second time: its box is raised instead, so a fault that
// comes back (a settings file that cannot be written, at every start of
// monitoring) stays one box until the user closes it.
class QtMessageService final : public MessageService {
public:
    void show(const QString& text, Icon icon = Icon::None, const QString& title = {}) override;
    void showNotice(const QString& text, Icon icon = Icon::None,
                    const QString& title = {}) override;
    bool askYesNo(const QString& text, const QString& title = {}) override;

private:
    QHash<QString, QPointer<QMessageBox>> m_notices; // open notices by text
};
