#pragma once

#include "platform/core/MessageService.h"

// Message boxes shown with QMessageBox, modal to the active window, titled
// with the application title.
class QtMessageService final : public MessageService {
public:
    void show(const QString& text, Icon icon = Icon::None, const QString& title = {}) override;
    void showNotice(const QString& text, Icon icon = Icon::None,
                    const QString& title = {}) override;
    bool askYesNo(const QString& text, const QString& title = {}) override;
};
