#pragma once

#include <QString>

class QAbstractItemView;
class QFontMetrics;

// Column widths measured in a view's own font and style, so that a column
// shows its texts whole whatever fonts the desktop has.
namespace ColumnWidths {

// The width a column of `view` needs to show `text` whole: the text, the
// margins the item delegate keeps on either side, the grid line and a
// little air.
int forText(const QAbstractItemView& view, const QString& text);

// The widest text of `pattern` with each '9' standing for one and the same
// digit: digits are not equally wide in every font.
QString widestDigits(const QFontMetrics& metrics, const QString& pattern);

} // namespace ColumnWidths
