#pragma once

#include <QString>
#include <optional>

class TGlobal;

// Writes the settings file as a user action asks for it. Returns nothing when
// every key was written, else the failure's text ("Unable to write to
// <path>"), which the caller shows; nothing is thrown. User-interface thread
// only, like the settings object.
std::optional<QString> writeSettings(TGlobal& global);
