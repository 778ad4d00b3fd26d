#pragma once

#include "shell/SettingsForm.h"

#include <QString>
#include <functional>

class TGlobal;
class MessageService;
class FreeSpace;
class Autostart;

// Fills the settings page from the settings and saves it back, on plain
// values (SettingsForm) so that it runs without a window.
//
// fill() runs each time the page becomes the active page: it shows the
// settings again and measures the free space of the recording folder's file
// system. save() is the button "保存所有设置": it checks the password pair,
// takes the controls over into the settings, keeps the desktop's start-up
// entry in step with "开机自动启动本程序", makes the recording folder when it
// is missing, and writes the settings file.
//
// Errors: a mismatched password pair changes nothing; a start-up entry or a
// folder that cannot be written is ignored; a settings file that cannot be
// written shows its error and no success message. User-interface thread only.
class SettingsPageLogic {
public:
    enum class SaveOutcome { PasswordsDiffer, WriteFailed, Saved };

    SettingsPageLogic(TGlobal& global, MessageService& messages, const FreeSpace& space,
                      Autostart& autostart, QString programFile);

    // The button "抓拍帧回放(F5)" follows the replay box at once when saving.
    std::function<void(bool shown)> replayButtonShown;

    void fill(SettingsForm& form);
    SaveOutcome save(const SettingsForm& form);

    // The folder field's text for a folder handed back by the folder dialog:
    // a trailing separator goes, except for the root "/" itself.
    static QString folderFieldText(const QString& chosen);
    // The free-space field's text: `gb` rounded to four places, halves to
    // even, in the shortest decimal form ("12.5", "0").
    static QString freeSpaceText(double gb);

private:
    TGlobal& m_global;
    MessageService& m_messages;
    const FreeSpace& m_space;
    Autostart& m_autostart;
    QString m_programFile;
    QString m_qpxsAtFill; // strqpxs as it was when the page was last filled
    bool m_filled = false;
};
