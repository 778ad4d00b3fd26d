#pragma once

#include <QString>

// Every message box of the program goes through this one service, titled with
// the application title. The real implementation shows a modal box on the
// user-interface thread; tests use a fake that records the texts and answers
// questions. Call only from the user-interface thread.
class MessageService {
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~MessageService() = default;

    // A message with one OK button; returns when the user has closed it. An
    // empty title means the application title.
    virtual void show(const QString& text, Icon icon = Icon::None, const QString& title = {}) = 0;
    // A notice that needs no answer and must hold nothing back (a fault
    // found at start-up, a settings file that cannot be written): it waits
    // for the user while the program goes on. By default shown as show().
    virtual void showNotice(const QString& text, Icon icon = Icon::None,
                            const QString& title = {}) {
        show(text, icon, title);
    }
    // A Yes/No question; true for Yes. An empty title means the application
    // title.
    virtual bool askYesNo(const QString& text, const QString& title = {}) = 0;
};

// Title of every message box and the application's own title.
inline const char16_t kAppTitle[] = u"Kelvor视频录像监控软件";
