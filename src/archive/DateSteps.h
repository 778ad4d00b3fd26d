#pragma once

#include <QDate>

// The steps of the date picker's buttons, as plain functions so that the
// rules are tested without a window.
//
// A month step goes from the first day of the month one day back (previous
// month) or from its last day one day forward (next month), and keeps the
// day of the month where the month reached has it, else takes that month's
// last day: 31 March back gives 29 or 28 February, 31 January forward the
// last day of February.
//
// A year step keeps month and day; 29 February in a year without that day
// becomes 28 February.
//
// An invalid date is returned unchanged.
QDate stepMonth(const QDate& date, int months);
QDate stepYear(const QDate& date, int years);
