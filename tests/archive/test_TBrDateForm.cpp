// The date picker: the month and year steps as a table, and the dialog with
// its labels, buttons, keys and double-click.
#include "archive/DateSteps.h"
#include "archive/TBrDateForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Builds a QString from UTF-8 bytes, so expected captions written as narrow literals compare equal
// to the dialog's Unicode text.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One row of the step table: a start date, whether to step by months or years, how many steps
// (negative goes back), and the date the step must return.
struct StepCase {
    QDate from;
    enum { Month, Year } unit;
    int by;
    QDate expected;
};

TEST(DateSteps, MonthAndYearSteps) {
    // The rows pin the clamping rule. When the target month is shorter, the day falls to that
    // month's last day: 31 March 2024 back one month gives 29 February, since 2024 is a leap year,
    // while 2023 gives 28. The day is not restored later, so 29 February plus a month is 29 March.
    // Year steps from 29 February clamp the same way unless the target year is leap, as 2028 is.
    // An invalid date stays invalid.
    const StepCase cases[] = {
        {QDate(2024, 3, 31), StepCase::Month, -1, QDate(2024, 2, 29)}, // leap year
        {QDate(2023, 3, 31), StepCase::Month, -1, QDate(2023, 2, 28)},
        {QDate(2024, 1, 31), StepCase::Month, 1, QDate(2024, 2, 29)},
        {QDate(2023, 1, 31), StepCase::Month, 1, QDate(2023, 2, 28)},
        {QDate(2024, 5, 31), StepCase::Month, 1, QDate(2024, 6, 30)},
        {QDate(2024, 1, 15), StepCase::Month, -1, QDate(2023, 12, 15)},
        {QDate(2023, 12, 15), StepCase::Month, 1, QDate(2024, 1, 15)},
        {QDate(2024, 2, 29), StepCase::Month, 1, QDate(2024, 3, 29)},
        {QDate(2024, 2, 29), StepCase::Year, 1, QDate(2025, 2, 28)},
        {QDate(2024, 2, 29), StepCase::Year, -1, QDate(2023, 2, 28)},
        {QDate(2024, 2, 29), StepCase::Year, 4, QDate(2028, 2, 29)},
        {QDate(2023, 7, 31), StepCase::Year, -1, QDate(2022, 7, 31)},
        {QDate(), StepCase::Month, 1, QDate()},
    };
    for (const StepCase& c : cases) {
        const QDate got =
            c.unit == StepCase::Month ? stepMonth(c.from, c.by) : stepYear(c.from, c.by);
        // The failure message names the start date in ISO form, the unit and the step, so the
        // failing row can be found.
        EXPECT_EQ(got, c.expected) << qPrintable(c.from.toString(Qt::ISODate))
                                   << (c.unit == StepCase::Month ? " month " : " year ") << c.by;
    }
}

// Opens a dialog seeded with 31 March 2024, makes it the active window and waits for that, so the
// key and mouse events QTest sends reach it.
struct Form : ::testing::Test {
    TBrDateForm form{QDate(2024, 3, 31)};

    Form() {
        form.open();
        QApplication::setActiveWindow(&form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    QStringList parts() const {
        return {form.lblYear->text(), form.lblMonth->text(), form.lblDay->text()};
    }
    // The calendar's day grid is its internal item view child; the tests click its cells directly.
    QAbstractItemView* days() const { return form.Calendar1->findChild<QAbstractItemView*>(); }
};

TEST_F(Form, ShowsItsDateInTheLabelsAndSteps) {
    EXPECT_EQ(form.windowTitle(), q("选择日期"));
    EXPECT_EQ(parts(), (QStringList{q("2024"), q("3"), q("31")}));
    EXPECT_EQ(form.Calendar1->firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(form.Calendar1->horizontalHeaderFormat(), QCalendarWidget::ShortDayNames);

    // Each step starts from the date the previous one left. 31 March back a month clamps to 29
    // February 2024. Forward a year clamps to 28 February 2025. Back a year keeps day 28, giving
    // 28 February 2024. Forward a month gives 28 March, not 31.
    QTest::mouseClick(form.btnPrevMonth, Qt::LeftButton);
    EXPECT_EQ(form.PickedDate(), QDate(2024, 2, 29));
    EXPECT_EQ(parts(), (QStringList{q("2024"), q("2"), q("29")}));
    QTest::mouseClick(form.btnNextYear, Qt::LeftButton);
    EXPECT_EQ(form.PickedDate(), QDate(2025, 2, 28));
    QTest::mouseClick(form.btnPrevYear, Qt::LeftButton);
    EXPECT_EQ(form.PickedDate(), QDate(2024, 2, 28));
    QTest::mouseClick(form.btnNextMonth, Qt::LeftButton);
    EXPECT_EQ(parts(), (QStringList{q("2024"), q("3"), q("28")}));
}

TEST_F(Form, ButtonsCarryTheirCaptionsAndShortcuts) {
    struct Case {
        QPushButton* button;
        const char* caption;
        Qt::Key alt;
    };
    // The & in each caption marks the letter that Qt underlines and binds to Alt as the button's
    // shortcut, which the second check compares.
    const Case cases[] = {
        {form.btnPrevYear, "上年&P", Qt::Key_P},  {form.btnNextYear, "下年&N", Qt::Key_N},
        {form.btnPrevMonth, "上月&S", Qt::Key_S}, {form.btnNextMonth, "下月&X", Qt::Key_X},
        {form.btnOk, "确定&Y", Qt::Key_Y},        {form.btnClose, "关闭&C ", Qt::Key_C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->text(), q(c.caption));
        EXPECT_EQ(c.button->shortcut(), QKeySequence(Qt::ALT | c.alt)) << c.caption;
    }
    EXPECT_TRUE(form.btnOk->isDefault());
}

TEST_F(Form, ClickingADaySelectsItAndDoubleClickingAcceptsIt) {
    QAbstractItemView* view = days();
    ASSERT_NE(view, nullptr);
    QModelIndex twentieth;
    // The search skips row 0, which holds the weekday names, and stops at the first cell reading
    // 20. In the March 2024 grid, no day spilled in from February or April shows that number.
    for (int row = 1; row < view->model()->rowCount() && !twentieth.isValid(); ++row)
        for (int col = 0; col < view->model()->columnCount(); ++col)
            if (view->model()->index(row, col).data().toString() == QLatin1String("20"))
                twentieth = view->model()->index(row, col);
    ASSERT_TRUE(twentieth.isValid());
    const QPoint at = view->visualRect(twentieth).center();
    // A single click only selects: the picked date and the day label follow it, but the dialog
    // stays open.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form.PickedDate(), QDate(2024, 3, 20));
    EXPECT_EQ(form.lblDay->text(), q("20"));
    EXPECT_TRUE(form.isVisible());
    // A double click on the same cell accepts and hides the dialog, keeping the clicked date.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PickedDate(), QDate(2024, 3, 20));
}

TEST_F(Form, EnterAcceptsAndEscCancels) {
    QTest::keyClick(form.Calendar1, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);

    // Escape is tried on a second dialog because the fixture's dialog was already closed by the
    // accept.
    TBrDateForm other(QDate(2024, 1, 1));
    other.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

// pick() with the user's key given once the dialog runs.
std::optional<QDate> pickWithKey(Qt::Key key) {
    // The zero-delay timer fires only after control has entered pick() and events are processed,
    // so the lambda can find the dialog as the active modal widget. Without the delay, the click
    // and key would be sent before any dialog exists.
    QTimer::singleShot(0, [key] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* form = qobject_cast<TBrDateForm*>(modal)) {
            QTest::mouseClick(form->btnPrevMonth, Qt::LeftButton);
            QTest::keyClick(form, key);
        }
    });
    // From 31 March 2023, the month step gives 28 February 2023. Return turns that into the
    // result, while Escape gives an empty optional.
    return TBrDateForm::pick(QDate(2023, 3, 31), nullptr);
}

TEST(PickDate, GivesTheDateOnOkAndNothingOnClose) {
    EXPECT_EQ(pickWithKey(Qt::Key_Return), QDate(2023, 2, 28));
    EXPECT_EQ(pickWithKey(Qt::Key_Escape), std::nullopt);
}

} // namespace
