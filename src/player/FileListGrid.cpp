/*
 * Implements the play list grid as a QTableView over a PlayListModel, converting grid rows (row 0
 * the header, row r showing entry r - 1) to model rows, and column positions as shown to model
 * columns through the horizontal header. setPlayList wires up the model and sizes the columns;
 * fitNameColumn then widens the name column as rows arrive or change, until the user resizes it.
 * m_sizingName and m_userSizedName tell the grid's own resizes apart from the user's. A row drag
 * by its "No." cell runs through the three mouse handlers via m_dragFrom and m_dragTo: paintEvent
 * draws the landing line, and release hands the move to moveRow.
 */
#include "player/FileListGrid.h"

#include "platform/ui/ColumnWidths.h"
#include "player/PlayListModel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A model column; keepFixedColumnFirst keeps it at position 0.
constexpr int kFixedColumn = PlayListModel::kNumberColumn;
// One wheel notch in angleDelta units, which are eighths of a degree.
constexpr int kWheelStep = 120;

} // namespace

const QStringList& FileListGrid::columnKeys() {
    return PlayListModel::columnKeys();
}

const QList<int>& FileListGrid::columnWidths() {
    // One width per model column, in model order; setPlayList applies them.
    static const QList<int> widths{40, 200, 30, 50, 100, 10, 10, 10, 10, 10, 120, 300};
    return widths;
}

FileListGrid::FileListGrid(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("sglist"));

    const QColor sky = QColor::fromRgb(kSkyBlue);
    QPalette p = palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        p.setColor(role, sky);
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, Qt::black);
    setPalette(p);
    setFont(QFont(QStringLiteral("宋体"), 9));

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    // A minimum of 1 lets the 16-pixel rows and the 10-pixel columns keep the sizes set here.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* columns = horizontalHeader();
    columns->setMinimumSectionSize(1);
    columns->setFixedHeight(kRowHeight);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionsMovable(true);
    // Position 0 cannot be dragged by the user; keepFixedColumnFirst also undoes a move of another
    // column into it.
    columns->setFirstSectionMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    // The last column (the full path) takes what is left of the width.
    columns->setStretchLastSection(true);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setFont(font());
    columns->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: #a6caf0; "
                       "color: black; border: none; "
                       "border-right: 1px solid #808080; "
                       "border-bottom: 1px solid #808080; padding-left: 2px; }"));
    connect(columns, &QHeaderView::sectionMoved, this, &FileListGrid::keepFixedColumnFirst);
    // The name column widens to the names as they come, until the user
    // sizes it.
    connect(columns, &QHeaderView::sectionResized, this, [this](int column) {
        // A resize made while m_sizingName is set comes from fitNameColumn; any other resize of
        // the name column stops further fitting.
        if (m_list && column == m_list->nameColumn() && !m_sizingName)
            m_userSizedName = true;
    });
}

FileListGrid::~FileListGrid() = default;

void FileListGrid::setPlayList(PlayListModel* list) {
    // Drops every connection from the old list to this grid, the fitting lambdas included, so a
    // replaced list no longer widens the column.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    setModel(list);
    if (!list)
        return;
    const QList<int>& widths = columnWidths();
    // The No. column then gets the larger of its initial 40 pixels and the width
    // ColumnWidths::forText gives for six of the widest digits in the current font.
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
    // Numbers up to 100 000 in the font at hand.
    setColumnWidth(
        kFixedColumn,
        std::max(widths[kFixedColumn],
                 ColumnWidths::forText(
                     *this, ColumnWidths::widestDigits(fontMetrics(), QStringLiteral("999999")))));
    // Reset only after the widths above are set, because those setColumnWidth calls also emit
    // sectionResized for the name column and would otherwise count as the user's sizing.
    m_userSizedName = false;
    // With an empty list lastRow is -1 and nothing is measured.
    fitNameColumn(0, list->rowCount() - 1);
    connect(list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitNameColumn(first, last); });
    // A changed name can only widen the column, because fitNameColumn never narrows it.
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                fitNameColumn(from.row(), to.row());
            });
    setCurrentCell(1, 1);
}

void FileListGrid::fitNameColumn(int firstRow, int lastRow) {
    const int column = m_list ? m_list->nameColumn() : -1;
    if (column < 0 || m_userSizedName)
        return;
    int wanted = 0;
    // The range is clamped to 0 and to the list's size, so fitNameColumn(0, -1) reads no row and a
    // range running past the end reads only existing rows.
    for (int row = std::max(firstRow, 0); row <= lastRow && row < m_list->rowCount(); ++row)
        wanted = std::max(wanted, ColumnWidths::forText(*this, m_list->cell(row, column)));
    // Widen only: a column already as wide as the widest name stays as it is.
    if (wanted <= columnWidth(column))
        return;
    // Set around the call so the sectionResized handler does not take this resize for the user's.
    m_sizingName = true;
    setColumnWidth(column, wanted);
    m_sizingName = false;
}

int FileListGrid::AddPlayFile(const QString& path) {
    return m_list->AddPlayFile(path);
}

void FileListGrid::RemoveEntry(int k) {
    m_list->RemoveEntry(k);
}

QString FileListGrid::EntryPath(int index) const {
    return m_list->EntryPath(index);
}

bool FileListGrid::IsVideoEntry(int index) const {
    return m_list->IsVideoEntry(index);
}

void FileListGrid::clearList() {
    m_list->clear();
    setCurrentCell(1, 1);
}

// Walks the positions left to right, maps each to its model column to read the header text, and
// returns the position rather than the column. Example: with model column 3 moved to position 1,
// its key gives 1.
int FileListGrid::FindListColumn(const QTableView& grid, const QString& key) {
    const QAbstractItemModel* model = grid.model();
    if (!model)
        return -1;
    const QHeaderView* header = grid.horizontalHeader();
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (model->headerData(column, Qt::Horizontal).toString() == key)
            return position;
    }
    return -1;
}

int FileListGrid::columnOfKey(const QString& key) const {
    const int position = FindListColumn(key);
    // The header maps the position back to the model column.
    return position < 0 ? -1 : horizontalHeader()->logicalIndex(position);
}

QString FileListGrid::GetListCell(const QString& key, int row) const {
    const int column = columnOfKey(key);
    if (column < 0 || !m_list)
        return {};
    // Grid row 0 reads the column's key from the model; grid row r reads entry r - 1.
    return row == 0 ? m_list->key(column) : m_list->cell(row - 1, column);
}

void FileListGrid::SetListCell(const QString& key, const QString& text, int row) {
    const int column = columnOfKey(key);
    if (column < 0 || !m_list)
        return;
    if (row == 0)
        m_list->setKey(column, text);
    else
        m_list->setCell(row - 1, column, text);
}

int FileListGrid::gridRowCount() const {
    return (m_list ? m_list->rowCount() : 0) + 1;
}

int FileListGrid::currentRow() const {
    const QModelIndex current = currentIndex();
    // Model row plus one, the grid's numbering; with no current index the answer is row 1.
    return current.isValid() ? current.row() + 1 : 1;
}

int FileListGrid::currentColumn() const {
    const QModelIndex current = currentIndex();
    // A position: visualIndex maps the current model column to where it is shown.
    return current.isValid() ? horizontalHeader()->visualIndex(current.column()) : 1;
}

void FileListGrid::setCurrentCell(int row, int column) {
    // column is a position and row a grid row; both are mapped to the model's. If the model has no
    // such index, the current cell stays as it was.
    const int logical = horizontalHeader()->logicalIndex(column);
    if (!m_list)
        return;
    const QModelIndex at = m_list->index(row - 1, logical);
    if (!at.isValid())
        return;
    setCurrentIndex(at);
    scrollTo(at, QAbstractItemView::EnsureVisible);
}

void FileListGrid::moveRow(int from, int to) {
    // moveEntry works on entries (grid row - 1); rowMoved is emitted only when it reports a move,
    // and it carries the grid rows as given.
    if (m_list && m_list->moveEntry(from - 1, to - 1))
        Q_EMIT rowMoved(from, to);
}

const QStringList& FileListGrid::searchKeys() const {
    return m_list->searchKeys();
}

void FileListGrid::setBackgroundPicture(const QImage& picture) {
    // A null pixmap makes paintEvent draw no picture, so the palette's sky blue shows.
    m_picture = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    viewport()->update();
}

// (column is the fixed one) != (it landed at 0) holds in exactly two cases: No. moved away from
// position 0, or another column moved into it. Moving the section back emits sectionMoved again,
// but that move fails the test, so the undo does not repeat.
void FileListGrid::keepFixedColumnFirst(int column, int from, int to) {
    // A move of the fixed column, or of another column in front of it, is
    // undone.
    if ((column == kFixedColumn) != (to == 0))
        horizontalHeader()->moveSection(to, from);
}

int FileListGrid::dragTargetAt(int y) const {
    // rowAt gives -1 outside the rows: above the viewport the top visible row is taken, otherwise
    // the last model row. The grid row is clamped to 1..count (at least 1), so with 5 entries a
    // pointer below them targets 5.
    int row = rowAt(y);
    if (row < 0)
        row = y < 0 ? rowAt(0) : m_list->rowCount() - 1;
    return std::clamp(row + 1, 1, std::max(m_list->count(), 1));
}

void FileListGrid::mousePressEvent(QMouseEvent* event) {
    // m_dragFrom is 0 when no drag is under way; a press made during a drag goes to the default
    // handling.
    if (event->button() == Qt::LeftButton && m_dragFrom == 0) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // A row is dragged by its "No." cell, which is not selected by the
        // press.
        if (at.isValid() && at.column() == kFixedColumn) {
            // A press on a No. cell past the entries starts no drag, but is still taken so it
            // selects nothing.
            if (at.row() < m_list->count()) {
                // Both ends start at the pressed row, so no landing line shows until the pointer
                // reaches another row.
                m_dragFrom = m_dragTo = at.row() + 1;
                viewport()->update();
            }
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void FileListGrid::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragFrom == 0) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    // Repaints only when the target row changes.
    const int target = dragTargetAt(event->position().toPoint().y());
    if (target != m_dragTo) {
        m_dragTo = target;
        viewport()->update();
    }
    event->accept();
}

void FileListGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragFrom == 0) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // While dragging, the release of another button is swallowed and the drag goes on.
    if (event->button() != Qt::LeftButton)
        return;
    const int from = m_dragFrom;
    const int to = dragTargetAt(event->position().toPoint().y());
    // Cleared before moveRow, so the next paint draws no line and a slot on rowMoved sees no drag
    // under way.
    m_dragFrom = m_dragTo = 0;
    viewport()->update();
    moveRow(from, to);
}

void FileListGrid::wheelEvent(QWheelEvent* event) {
    // Without scroll bars the wheel moves the current row, a row a notch.
    m_wheelRemainder += event->angleDelta().y();
    // The remainder carries over, so a wheel sending 30 per event moves one row every four events.
    // Division truncates toward zero: -250 gives -2 notches and keeps -10.
    const int notches = m_wheelRemainder / kWheelStep;
    m_wheelRemainder -= notches * kWheelStep;
    event->accept();
    if (notches == 0 || !m_list)
        return;
    // Wheel up gives positive notches and moves toward row 1; the result is clamped to
    // 1..gridRowCount() - 1, the last data row.
    const int row = std::clamp(currentRow() - notches, 1, gridRowCount() - 1);
    setCurrentCell(row, currentColumn());
}

void FileListGrid::paintEvent(QPaintEvent* event) {
    if (!m_picture.isNull()) {
        // The area the rows and columns cover, in viewport coordinates after scrolling; the
        // picture goes only where the viewport and the repaint region fall outside it.
        const QRect cells(-horizontalOffset(), -verticalOffset(), horizontalHeader()->length(),
                          verticalHeader()->length());
        const QRegion empty = (QRegion(viewport()->rect()) - cells) & event->region();
        if (!empty.isEmpty()) {
            // The picture is laid out from the grid's own origin, not the
            // viewport's, which sits below the header row.
            const QPoint origin = viewport()->pos();
            // Example: a viewport at (0, 16) below a 16-pixel header, with a 100x100 picture,
            // starts the tiles at (54, 54).
            const QPoint start((origin.x() + kPictureOffsetX) % m_picture.width(),
                               (origin.y() + kPictureOffsetY) % m_picture.height());
            QPainter painter(viewport());
            painter.setClipRegion(empty);
            painter.drawTiledPixmap(viewport()->rect(), m_picture, start);
        }
    }
    // The cells are painted after the picture, so they cover it wherever they are.
    QTableView::paintEvent(event);

    if (m_dragFrom != 0 && m_dragTo != m_dragFrom) {
        // Where the dragged row will land.
        const int row = m_dragTo - 1;
        // Top edge of the target row when moving up, bottom edge when moving down: dragging row 2
        // to row 5 draws the line under row 5.
        const int y = rowViewportPosition(row) + (m_dragTo > m_dragFrom ? rowHeight(row) : 0);
        QPainter painter(viewport());
        painter.fillRect(QRect(-horizontalOffset(), y - 1, horizontalHeader()->length(), 2),
                         Qt::black);
    }
}

void FileListGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Scrolling copies the pixels, but the picture must stay where it is.
    if (!m_picture.isNull())
        viewport()->update();
}
