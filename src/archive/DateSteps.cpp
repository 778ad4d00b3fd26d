/*
 * Moves dates by months or years with the day clamped to the month reached; a month step reaches
 * the neighbouring month through its first or last day, then applies the starting day, capped at
 * that month's length.
 */
#include "archive/DateSteps.h"

#include <algorithm>

namespace {

QDate onDayOrLast(const QDate& anyDayOfMonth, int day) {
    const int last = anyDayOfMonth.daysInMonth();
    return QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), std::min(day, last));
}

} // namespace

QDate stepMonth(const QDate& date, int months) {
    if (!date.isValid())
        return date;
    QDate d = date;
    for (; months < 0; ++months) {
        const QDate previous = QDate(d.year(), d.month(), 1).addDays(-1);
        // date.day(), not d.day(), so the day is not lost on the way: 31 January plus 2 months
        // goes through 28 or 29 February to 31 March.
        d = onDayOrLast(previous, date.day());
    }
    for (; months > 0; --months) {
        const QDate next = QDate(d.year(), d.month(), d.daysInMonth()).addDays(1);
        d = onDayOrLast(next, date.day());
    }
    return d;
}

QDate stepYear(const QDate& date, int years) {
    if (!date.isValid())
        return date;
    const QDate first(date.year() + years, date.month(), 1);
    // A year out of QDate's range leaves the date unchanged.
    if (!first.isValid())
        return date;
    return onDayOrLast(first, date.day());
}
