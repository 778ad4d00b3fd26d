/*
 * Measures column widths with the view's own font metrics and style.
 */
#include "platform/ui/ColumnWidths.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyle>

namespace ColumnWidths {

int forText(const QAbstractItemView& view, const QString& text) {
    // The focus-frame margin plus one goes on each side, and the extra 1 and 6 cover the grid line
    // and spare room.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return view.fontMetrics().horizontalAdvance(text) + 2 * margin + 1 + 6;
}

QString widestDigits(const QFontMetrics& metrics, const QString& pattern) {
    QString widest;
    // The comparison is strict, so on a tie the earlier digit is kept.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        QString text = pattern;
        text.replace(QLatin1Char('9'), QChar(digit));
        if (widest.isEmpty() || metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    return widest;
}

} // namespace ColumnWidths
