/*
 * Runs WriteSettings() and turns ProfileWriteError into its message; other exceptions propagate.
 */
#include "settings/SettingsWriter.h"

#include "platform/profile/ProfileFile.h"
#include "settings/TGlobal.h"

std::optional<QString> writeSettings(TGlobal& global) {
    try {
        global.WriteSettings();
        return std::nullopt;
    } catch (const ProfileWriteError& e) {
        return e.message();
    }
}
