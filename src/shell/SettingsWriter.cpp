/*
 * Writes the settings; a ProfileWriteError is shown as an error notice and returns false, while
 * success returns true.
 */
#include "SettingsWriter.h"

#include "MessageService.h"
#include "ProfileFile.h"
#include "TGlobal.h"

bool writeSettingsShowingErrors(TGlobal& global, MessageService& messages) {
    try {
        global.WriteSettings();
        return true;
    } catch (const ProfileWriteError& e) {
        messages.showNotice(e.message(), MessageService::Icon::Error);
        return false;
    }
}
