#pragma once

#include <QString>

// The user-level tests find the controls they click through this probe: when
// the program runs with KELVOR_E2E_PROBE set to a file path, each SIGUSR1
// writes the visible top-level windows and their visible widgets (object
// name, class, text, global rectangle, state; the column titles and the
// rows of lists and tables) to that file as JSON lines.
// The clicks themselves still come through the display server as a user's
// do. User-interface thread only.
class WidgetProbe {
public:
    static QString pathFromEnvironment();
    static void write(const QString& path);
};
