/*
 * Builds the alarm page's widgets and wires them to the alarm list, which holds the rows, the
 * current row and the thumbnail model. The grid and the wall are two views of that one list:
 * moving in the grid sets the list's current row, and the list's currentRowChanged and modelReset
 * come back through showCurrentRow to select and scroll the grid. Column widths start from sample
 * texts and grow as rows are inserted, until the user sizes a column; any widening also splits the
 * page again between the list pane and the wall. An event filter on the two date fields shows and
 * hides their ">>>" buttons.
 */
#include "archive/AlarmPage.h"

#include "archive/AlarmList.h"
#include "archive/ThumbnailWall.h"
#include "motion/TFormtpbjyl.h"
#include "platform/core/DateTexts.h"
#include "platform/ui/ColumnWidths.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// The window is a local, so it is gone once exec() returns; the path is handed on as a function,
// not as a fixed string.
void openPreviewWindow(const std::function<QString()>& path, QWidget* parent) {
    TFormtpbjyl preview(path, parent);
    preview.exec();
}

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

const QString AlarmPage::kEveryCamera = QStringLiteral("全部摄像机");

// An empty openPreview falls back to openPreviewWindow, so m_openPreview is never empty;
// m_pickDate may stay empty and is checked in pickDateFor.
AlarmPage::AlarmPage(AlarmList& list, DatePicker pickDate, QWidget* parent,
                     PreviewOpener openPreview)
    : QWidget(parent), m_list(list), m_pickDate(std::move(pickDate)),
      m_openPreview(openPreview ? std::move(openPreview) : PreviewOpener(&openPreviewWindow)) {
    setObjectName(QStringLiteral("alarmPage"));

    // The query box.
    queryBox = new QGroupBox(QStringLiteral("报警记录查询条件"), this);
    queryBox->setObjectName(QStringLiteral("alarmQueryBox"));
    dateFrom = new QLineEdit(queryBox);
    dateFrom->setObjectName(QStringLiteral("alarmDateFrom"));
    dateTo = new QLineEdit(queryBox);
    dateTo->setObjectName(QStringLiteral("alarmDateTo"));
    pickFrom = makeButton(QStringLiteral(">>>"), QStringLiteral("alarmDateFromPick"), queryBox);
    pickTo = makeButton(QStringLiteral(">>>"), QStringLiteral("alarmDateToPick"), queryBox);
    queryButton = makeButton(QStringLiteral("查询"), QStringLiteral("alarmQuery"), queryBox);
    cameraBox = new QComboBox(queryBox);
    cameraBox->setObjectName(QStringLiteral("alarmCameraBox"));
    // Index 0 is always the every-camera entry; QueryAlarms and the camerasListed handler both
    // rely on that position.
    cameraBox->addItem(kEveryCamera);
    deleteButton = makeButton(QStringLiteral("删除"), QStringLiteral("alarmDelete"), queryBox);
    for (QPushButton* b : {pickFrom, pickTo}) {
        b->setFixedWidth(36);
        // Hidden until its field takes the focus; eventFilter shows it.
        b->setVisible(false);
        // Hidden, it keeps its place so the fields do not move.
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
    }
    auto* box = new QGridLayout(queryBox);
    box->addWidget(new QLabel(QStringLiteral("查询日期从"), queryBox), 0, 0);
    box->addWidget(dateFrom, 0, 1);
    box->addWidget(pickFrom, 0, 2);
    box->addWidget(new QLabel(QStringLiteral("到"), queryBox), 0, 3);
    box->addWidget(dateTo, 0, 4);
    box->addWidget(pickTo, 0, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("摄像机"), queryBox));
    buttons->addWidget(cameraBox);
    buttons->addStretch();
    buttons->addWidget(queryButton);
    buttons->addWidget(deleteButton);
    box->addLayout(buttons, 1, 0, 1, 6);

    // The list grid.
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(&m_list);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    // The user may widen any column; a path wider than its column keeps its
    // end, the file name, in view.
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->setTextElideMode(Qt::ElideLeft);
    // Numbers up to 100 000 and the full date-time, in the fonts the grid
    // has here; the path column follows the listing's first rows.
    const QFontMetrics metrics = DBGrid1->fontMetrics();
    DBGrid1->setColumnWidth(
        AlarmList::kPxidColumn,
        ColumnWidths::forText(*DBGrid1,
                              ColumnWidths::widestDigits(metrics, QStringLiteral("999999"))));
    DBGrid1->setColumnWidth(
        AlarmList::kBjsjColumn,
        ColumnWidths::forText(
            *DBGrid1, ColumnWidths::widestDigits(metrics, QStringLiteral("9999-99-99 99:99:99"))));
    // The sample path only gives the starting width; fitTextColumns widens the column to the real
    // paths as rows arrive.
    DBGrid1->setColumnWidth(
        AlarmList::kPathColumn,
        ColumnWidths::forText(*DBGrid1, QStringLiteral("sourcejpg/26121323595999.jpg")));
    // At least as wide as the header's own hint, so the title is not cut before any row arrives.
    DBGrid1->setColumnWidth(
        AlarmList::kCameraColumn,
        std::max(ColumnWidths::forText(*DBGrid1, QStringLiteral("摄像机")),
                 DBGrid1->horizontalHeader()->sectionSizeHint(AlarmList::kCameraColumn)));
    // The selected row stays visible when the grid has no focus.
    QPalette pal = DBGrid1->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setBrush(QPalette::Inactive, role, pal.brush(QPalette::Active, role));
    DBGrid1->setPalette(pal);

    // The wall and the bar.
    ImageEnMView2 = new ThumbnailWall(this);
    // The wall reads the list's thumbnail model, so both views show the same rows.
    ImageEnMView2->setModel(&m_list.thumbnails());
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("alarmProgress"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);

    auto* left = new QVBoxLayout;
    left->addWidget(queryBox);
    left->addWidget(DBGrid1, 1);
    auto* leftPane = new QWidget(this);
    leftPane->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);
    // The user may move the border between the list and the wall.
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("alarmSplitter"));
    // Neither pane can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(leftPane);
    splitter->addWidget(ImageEnMView2);
    // Only the wall (index 1) takes extra width when the page grows; fitListPane sets the split
    // itself.
    splitter->setStretchFactor(1, 1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(splitter, 1);
    page->addWidget(progressBar);

    // Wiring.
    connect(queryButton, &QPushButton::clicked, this, &AlarmPage::QueryAlarms);
    connect(deleteButton, &QPushButton::clicked, this, &AlarmPage::DeleteAllAlarms);
    connect(pickFrom, &QPushButton::clicked, this, [this] { pickDateFor(dateFrom, pickFrom); });
    connect(pickTo, &QPushButton::clicked, this, [this] { pickDateFor(dateTo, pickTo); });
    // The page watches the fields' focus events to show and hide their ">>>" buttons.
    dateFrom->installEventFilter(this);
    dateTo->installEventFilter(this);

    connect(DBGrid1, &QTableView::clicked, this, &AlarmPage::DBGrid1CellClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &AlarmPage::DBGrid1DblClick);
    // Moving in the grid (mouse or keys) moves the list's current row.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current index (the selection cleared, as showCurrentRow does for a
                // row out of range) is ignored, leaving the list's row as it is.
                if (current.isValid())
                    m_list.setCurrentRow(current.row());
            });
    connect(&m_list, &AlarmList::currentRowChanged, this, &AlarmPage::showCurrentRow);
    // After a reset the grid selects the row the list keeps current, or clears its selection when
    // that row is out of range.
    connect(&m_list, &QAbstractItemModel::modelReset, this,
            [this] { showCurrentRow(m_list.currentRow()); });
    // The path column widens to the paths of the rows as they come, until
    // the user sizes it.
    connect(&m_list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitTextColumns(first, last); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        // Widths the page sets itself raise sectionResized as well; m_sizingColumns keeps those
        // from counting as the user's.
        if (m_sizingColumns)
            return;
        if (column == AlarmList::kPathColumn)
            m_userSizedPath = true;
        if (column == AlarmList::kCameraColumn)
            m_userSizedCamera = true;
    });
    connect(ImageEnMView2, &ThumbnailWall::imageSelected, this,
            &AlarmPage::ImageEnMView2ImageSelect);
    connect(&m_list, &AlarmList::thumbnailSelectionRequested, ImageEnMView2,
            &ThumbnailWall::selectImage);
    connect(&m_list, &AlarmList::dateRangeShown, this,
            [this](const QString& from, const QString& to) {
                dateFrom->setText(from);
                dateTo->setText(to);
            });
    connect(&m_list, &AlarmList::camerasListed, this, [this](const QStringList& cameras) {
        // Keeps the chosen camera across a new list: findText gives -1 when that camera is gone,
        // and std::max turns it into 0, every camera.
        const QString chosen = cameraBox->currentText();
        cameraBox->clear();
        cameraBox->addItem(kEveryCamera);
        cameraBox->addItems(cameras);
        cameraBox->setCurrentIndex(std::max(0, cameraBox->findText(chosen)));
    });
    connect(&m_list, &AlarmList::progressChanged, this, [this](int value, int maximum) {
        // A maximum of 0 becomes 1, since a 0..0 range would make the bar show a busy indicator
        // instead of an empty bar; the range is set only when it changes.
        if (progressBar->maximum() != qMax(maximum, 1))
            progressBar->setRange(0, qMax(maximum, 1));
        progressBar->setValue(value);
    });
}

// Only the inserted rows are measured, so each batch costs its own size; widths only grow. padding
// is the width forText gives an empty text, the cell margins alone: a path 180 px wide with
// padding 12 widens a 160 px column to 192 px.
void AlarmPage::fitTextColumns(int firstRow, int lastRow) {
    const QFontMetrics metrics = DBGrid1->fontMetrics();
    const int padding = ColumnWidths::forText(*DBGrid1, QString());
    int path = 0;
    int camera = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        const AlarmList::Record& record = m_list.record(row);
        path = std::max(path, metrics.horizontalAdvance(record.strpath));
        camera = std::max(camera, metrics.horizontalAdvance(record.sxt));
    }
    bool widened = false;
    // Set around the setColumnWidth calls so the sectionResized handler does not mark these
    // columns as sized by the user.
    m_sizingColumns = true;
    // The flags are copied into the tuples; they are read here and not changed.
    for (const auto& [column, widest, userSized] :
         {std::tuple{AlarmList::kPathColumn, path, m_userSizedPath},
          std::tuple{AlarmList::kCameraColumn, camera, m_userSizedCamera}}) {
        if (!userSized && widest + padding > DBGrid1->columnWidth(column)) {
            DBGrid1->setColumnWidth(column, widest + padding);
            widened = true;
        }
    }
    m_sizingColumns = false;
    // The split is redone only when a column actually grew.
    if (widened)
        fitListPane();
}

// Adds the frame on both sides, a scroll bar and every column. Example: columns of 500 px, frame
// 1, scroll bar 17 give 519; a splitter 1200 px wide with a 6 px handle gives total 1194, so left
// = min(519, 597) = 519 and the wall gets 675.
void AlarmPage::fitListPane() {
    // The list pane as wide as its columns, up to half the page; the wall
    // takes the rest.
    int columns = DBGrid1->frameWidth() * 2 + DBGrid1->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_list.columnCount(); ++c)
        columns += DBGrid1->columnWidth(c);
    const int total = splitter->width() - splitter->handleWidth();
    // Before the page is laid out the splitter can be 0 wide; nothing is set then, and resizeEvent
    // tries again.
    if (total <= 0)
        return;
    const int left = std::min(columns, total / 2);
    splitter->setSizes({left, total - left});
}

void AlarmPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the first resize with a real width fits the pane; later resizes of the page leave the
    // border where the user put it.
    if (!m_paneSized && splitter->width() > 0) {
        m_paneSized = true;
        fitListPane();
    }
}

void AlarmPage::placeInto(QWidget& sheet) {
    setParent(&sheet);
    auto* layout = new QVBoxLayout(&sheet);
    // Zero margins so the page fills the sheet edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
}

void AlarmPage::ShowAlarmPage() {
    m_list.ShowAlarmPage();
}

void AlarmPage::QueryAlarms() {
    // Index 0 means every camera, so no filter; any other entry limits the query to that camera's
    // text. The filter is set before QueryAlarms so the query sees it.
    m_list.setCameraFilter(cameraBox->currentIndex() > 0
                               ? std::optional<QString>(cameraBox->currentText())
                               : std::nullopt);
    m_list.QueryAlarms(dateFrom->text(), dateTo->text());
}

void AlarmPage::DeleteAllAlarms() {
    m_list.DeleteAllAlarms();
}

void AlarmPage::DBGrid1CellClick() {
    // The position comes from the list's rowClicked() and goes straight to the wall.
    ImageEnMView2->selectImage(m_list.rowClicked());
}

void AlarmPage::DBGrid1DblClick() {
    // The preview opens only when the list says its current row can be shown.
    if (m_list.canPreview())
        openPreview();
}

void AlarmPage::ImageEnMView2ImageSelect(int position) {
    if (m_list.thumbnailSelected(position))
        openPreview();
}

void AlarmPage::openPreview() {
    // The lambda reads the list's current path each time it is called, not once here.
    m_openPreview([this] { return m_list.currentPath(); }, this);
}

void AlarmPage::showCurrentRow(int row) {
    QItemSelectionModel* selection = DBGrid1->selectionModel();
    // A row out of range, such as -1 for no current row, clears the grid's selection.
    if (row < 0 || row >= m_list.count()) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_list.index(row, 0);
    // This check ends the round trip: a grid move sets the list's row, the list signals back here,
    // and the grid already shows that row, so nothing is set again.
    if (selection->currentIndex().row() != row || !selection->isRowSelected(row)) {
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    DBGrid1->scrollTo(index);
}

// ------------------------------------------------------------ date fields

bool AlarmPage::eventFilter(QObject* watched, QEvent* event) {
    // Maps a watched field to its button; events of any other object pass straight on.
    QPushButton* button = watched == dateFrom ? pickFrom : watched == dateTo ? pickTo : nullptr;
    if (button) {
        // On focus-out the button stays visible when the focus went to the button itself, so a
        // click on ">>>" still reaches it.
        if (event->type() == QEvent::FocusIn)
            button->setVisible(true);
        else if (event->type() == QEvent::FocusOut && QApplication::focusWidget() != button)
            button->setVisible(false);
    }
    // No event is consumed; the fields still get all of them.
    return QWidget::eventFilter(watched, event);
}

void AlarmPage::pickDateFor(QLineEdit* field, QPushButton* button) {
    // Without a picker nothing is picked and the button is hidden all the same. The picker opens
    // on the list's today(), whatever the field holds.
    const std::optional<QDate> picked =
        m_pickDate ? m_pickDate(m_list.today(), this) : std::nullopt;
    if (picked && picked->isValid()) {
        field->setText(dateText(*picked));
        // Moving the focus to the to-field lets the user pick the end date next; that focus-in
        // shows its own ">>>" button.
        if (field == dateFrom)
            dateTo->setFocus(Qt::OtherFocusReason);
    }
    // Hidden on every outcome, Cancel included.
    button->setVisible(false);
}
