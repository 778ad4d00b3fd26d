#pragma once

#include <QString>

// The user-level tests find the controls they click through this probe: when
// the program runs with KELVOR_E2E_PROBE set to a file path, each SIGUSR1
// writes the visible top-level windows and their visible widgets (object
// name, class, text, global rectangle, state) to that file as JSON lines.
// An item view (list, table, thumbnail wall) also gives its number of rows,
// its current and selected rows, its header captions and the rows now on
// screen with their texts, rectangles and whether they show a picture.
// Under "table" the same view as its column titles with their places and
// every row's cells, selection and rectangle.
// The clicks themselves still come through the display server as a user's
// do. User-interface thread only.
class WidgetProbe {
public:
    static QString pathFromEnvironment();
    static void write(const QString& path);
};
