#pragma once

#include "shell/SettingsForm.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class SettingsPageLogic;
class MountList;
class MessageService;

// The page "基础数据设置": the settings of the program. The controls carry
// their names; filling and saving are done by the SettingsPageLogic the page
// is bound to (an unbound page does nothing). The two codec buttons
// (BitBtn18, BitBtn19) are connected by the main window; the mail server
// button calls the hook set with setSmtpSettingsHook and is disabled while
// there is none. User-interface thread only.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    void bind(SettingsPageLogic& logic, const MountList& mounts, MessageService& messages);
    void setSmtpSettingsHook(std::function<void()> hook);

    // The page became the active page: show the settings again.
    void FillPage();
    void BitBtn4Click(); // "保存所有设置"
    void BitBtn5Click(); // "选择目录"

    SettingsForm form() const;
    void showForm(const SettingsForm& form);

    QCheckBox* cbb1 = nullptr;
    QCheckBox* cbb2 = nullptr;
    QCheckBox* cbb3 = nullptr;
    QCheckBox* cbb5 = nullptr;
    QCheckBox* cbjp = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* BitBtnSmtp = nullptr; // "邮件服务器设置…"
    QLineEdit* Edit4 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QLineEdit* Edit11 = nullptr; // "进入软件需要密码"
    QLineEdit* Edit12 = nullptr; // "确认密码"
    QPushButton* BitBtn4 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QCheckBox* cbsp = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QPushButton* BitBtn18 = nullptr; // "手动安装视频压缩xvid驱动"
    QPushButton* BitBtn19 = nullptr; // "自动安装视频压缩xvid驱动"

Q_SIGNALS:
    // Saving shows or hides the button "抓拍帧回放(F5)" at once.
    void replayButtonShown(bool shown);

private:
    SettingsPageLogic* m_logic = nullptr;
    const MountList* m_mounts = nullptr;
    MessageService* m_messages = nullptr;
    std::function<void()> m_smtpHook;
};
