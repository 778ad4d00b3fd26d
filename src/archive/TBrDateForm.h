#pragma once

#include <QDate>
#include <QDialog>
#include <optional>

class QCalendarWidget;
class QLabel;
class QPushButton;

// The date picker "选择日期": a month calendar (Sunday first, short day
// names), the year, month and day of its date in three labels, and buttons
// for a year or a month back or forward (DateSteps.h), OK ("确定&Y", also
// Enter and a double-click on a day) and Close ("关闭&C ", also Esc).
//
// The caller makes the dialog, shows it modally, reads PickedDate() after
// OK and destroys it; pick() does all of that. User-interface thread only.
class TBrDateForm final : public QDialog {
    Q_OBJECT
public:
    // `date` is the calendar's date when the dialog opens (today, for the
    // program's date fields).
    explicit TBrDateForm(QDate date, QWidget* parent = nullptr);

    QDate PickedDate() const;
    void setPickedDate(QDate date);

    // Shows the dialog modally; the chosen date after OK, nullopt after
    // Close or Esc.
    static std::optional<QDate> pick(QDate initial, QWidget* parent);

    QCalendarWidget* Calendar1 = nullptr;
    QLabel* lblYear = nullptr;
    QLabel* lblMonth = nullptr;
    QLabel* lblDay = nullptr;
    QPushButton* btnPrevYear = nullptr;  // "上年&P"
    QPushButton* btnNextYear = nullptr;  // "下年&N"
    QPushButton* btnPrevMonth = nullptr; // "上月&S"
    QPushButton* btnNextMonth = nullptr; // "下月&X"
    QPushButton* btnOk = nullptr;        // "确定&Y"
    QPushButton* btnClose = nullptr;     // "关闭&C "

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDateParts();
};
