/*
 * Builds a modal date picker whose calendar hides its own navigation bar, with three labels for
 * the selected date's parts and a grid of six buttons. The four step buttons and the calendar's
 * activation go through setPickedDate, which selects the date, moves the shown month and refreshes
 * the labels. selectionChanged also refreshes them for clicks and keys inside the calendar. pick()
 * builds the dialog on the stack, runs it with exec() and reads the selection only after OK.
 */
#include "archive/TBrDateForm.h"

#include "archive/DateSteps.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Auto-default is off so that a focused button does not take Enter; only btnOk, made default
// below, does.
QPushButton* button(const char16_t* caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf16(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QLabel* numberLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // The minimum width keeps a label from resizing as its number gains digits, as when month 9
    // becomes 10.
    l->setMinimumWidth(32);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

TBrDateForm::TBrDateForm(QDate date, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BrDateForm"));
    setWindowTitle(QStringLiteral("选择日期"));
    // A dialog frame with a title and no buttons in it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    Calendar1 = new QCalendarWidget(this);
    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setFirstDayOfWeek(Qt::Sunday);
    Calendar1->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The year and month buttons stand in for the hidden bar.
    Calendar1->setNavigationBarVisible(false);
    Calendar1->setGridVisible(true);

    lblYear = numberLabel("lblYear", this);
    lblMonth = numberLabel("lblMonth", this);
    lblDay = numberLabel("lblDay", this);
    auto* parts = new QHBoxLayout;
    parts->addStretch();
    parts->addWidget(lblYear);
    parts->addWidget(new QLabel(QStringLiteral("年"), this));
    parts->addWidget(lblMonth);
    parts->addWidget(new QLabel(QStringLiteral("月"), this));
    parts->addWidget(lblDay);
    parts->addWidget(new QLabel(QStringLiteral("日"), this));
    parts->addStretch();

    btnPrevYear = button(u"上年&P", "btnPrevYear", this);
    btnNextYear = button(u"下年&N", "btnNextYear", this);
    btnPrevMonth = button(u"上月&S", "btnPrevMonth", this);
    btnNextMonth = button(u"下月&X", "btnNextMonth", this);
    btnOk = button(u"确定&Y", "btnOk", this);
    btnClose = button(u"关闭&C ", "btnClose", this);
    btnOk->setDefault(true);

    auto* buttons = new QGridLayout;
    buttons->addWidget(btnPrevYear, 0, 0);
    buttons->addWidget(btnNextYear, 0, 1);
    buttons->addWidget(btnPrevMonth, 1, 0);
    buttons->addWidget(btnNextMonth, 1, 1);
    buttons->addWidget(btnOk, 2, 0);
    buttons->addWidget(btnClose, 2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(parts);
    layout->addWidget(Calendar1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // step turns a date rule and an amount into a click handler that starts from the date selected
    // at that moment, so two clicks of the next-month button step twice.
    auto step = [this](QDate (*rule)(const QDate&, int), int by) {
        return [this, rule, by] {
            setPickedDate(rule(PickedDate(), by));
        };
    };
    connect(btnPrevYear, &QPushButton::clicked, this, step(&stepYear, -1));
    connect(btnNextYear, &QPushButton::clicked, this, step(&stepYear, 1));
    connect(btnPrevMonth, &QPushButton::clicked, this, step(&stepMonth, -1));
    connect(btnNextMonth, &QPushButton::clicked, this, step(&stepMonth, 1));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Esc rejects a dialog already; the close button does the same.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, &TBrDateForm::showDateParts);
    // A double-click on a day (or Enter in the calendar) accepts it.
    connect(Calendar1, &QCalendarWidget::activated, this, [this](QDate d) {
        setPickedDate(d);
        accept();
    });

    // Called after the connections so the labels are filled; an invalid date is ignored and the
    // calendar keeps its own initial selection.
    setPickedDate(date);
}

QDate TBrDateForm::PickedDate() const {
    return Calendar1->selectedDate();
}

void TBrDateForm::setPickedDate(QDate date) {
    if (!date.isValid())
        return;
    Calendar1->setSelectedDate(date);
    // Shows the month holding the date, so a step into another month is visible.
    Calendar1->setCurrentPage(date.year(), date.month());
    // In the constructor, a date equal to the calendar's initial selection emits no
    // selectionChanged, and this call is what fills the labels.
    showDateParts();
}

void TBrDateForm::showDateParts() {
    const QDate d = PickedDate();
    lblYear->setText(QString::number(d.year()));
    lblMonth->setText(QString::number(d.month()));
    lblDay->setText(QString::number(d.day()));
}

void TBrDateForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, with the calendar taking the keys.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Fills the labels even when the constructor's date was invalid and setPickedDate returned
    // early.
    showDateParts();
    Calendar1->setFocus();
}

std::optional<QDate> TBrDateForm::pick(QDate initial, QWidget* parent) {
    TBrDateForm form(initial, parent);
    // The form lives until pick returns, so its selection is still readable after exec().
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.PickedDate();
}
