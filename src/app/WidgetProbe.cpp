/*
 * Writes a snapshot of the visible user interface as JSON lines. write walks each visible
 * top-level widget and its visible descendants, and describe turns each one into an object with
 * common keys plus keys for its kind. An item view gets two descriptions: describeItemView's keys
 * at the top level and describeItems' keys under "table". QSaveFile makes the file appear whole
 * only at commit.
 */
#include "app/WidgetProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace {
// Rows of an item view described at most; the scan stops at the first row
// below the visible area once it has seen one on screen.
constexpr int kItemViewRowLimit = 5000;

// Only a non-null image, pixmap or icon counts; any other decoration type, such as a colour, gives
// false.
bool hasPicture(const QVariant& decoration) {
    switch (decoration.typeId()) {
    case QMetaType::QImage:
        return !decoration.value<QImage>().isNull();
    case QMetaType::QPixmap:
        return !decoration.value<QPixmap>().isNull();
    case QMetaType::QIcon:
        return !decoration.value<QIcon>().isNull();
    default:
        return false;
    }
}

// An item view's content: the model's size, the current and selected rows,
// the header captions and the top-level rows now on screen, each with its
// cells' texts, its global rectangle and whether its first cell shows a
// picture.
void describeItemView(const QAbstractItemView* v, QJsonObject& o) {
    const QAbstractItemModel* model = v->model();
    // Without a model, the object keeps only the common keys from describe.
    if (!model)
        return;
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    o[QStringLiteral("rows")] = rows;
    o[QStringLiteral("columns")] = columns;
    // -1 when the view has no current index.
    o[QStringLiteral("current")] = v->currentIndex().isValid() ? v->currentIndex().row() : -1;
    QJsonArray selected;
    if (const QItemSelectionModel* s = v->selectionModel()) {
        // selectedIndexes yields one index per cell, so a row is kept once. For example, row 3
        // selected in four columns gives four indexes but one entry, 3.
        QList<int> seen;
        for (const QModelIndex& i : s->selectedIndexes()) {
            if (!seen.contains(i.row()))
                seen << i.row();
        }
        // Sorted ascending, because the selection model gives no fixed order.
        std::sort(seen.begin(), seen.end());
        for (int r : seen)
            selected.append(r);
    }
    o[QStringLiteral("selected")] = selected;
    QJsonArray headers;
    for (int c = 0; c < columns; ++c)
        headers.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    o[QStringLiteral("headers")] = headers;

    const QWidget* port = v->viewport();
    const QRect area = port->rect();
    QJsonArray items;
    bool onScreen = false;
    // At most kItemViewRowLimit rows are scanned even when the model has more.
    for (int r = 0; r < rows && r < kItemViewRowLimit; ++r) {
        QRect rowRect;
        QJsonArray texts;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model->index(r, c);
            // The union of the cells' rectangles in viewport coordinates; hidden columns add empty
            // rectangles, which leave the union unchanged.
            rowRect |= v->visualRect(index);
            texts.append(index.data(Qt::DisplayRole).toString());
        }
        // Rows above the visible area are skipped. Once a row has been on screen, the first row
        // starting below the viewport ends the scan, on the assumption that later rows lie further
        // down.
        if (!rowRect.intersects(area)) {
            if (onScreen && rowRect.top() > area.bottom())
                break;
            continue;
        }
        onScreen = true;
        // Clipped to the viewport, so a partly visible row reports only its visible part.
        const QRect shown = rowRect & area;
        const QPoint tl = port->mapToGlobal(shown.topLeft());
        items.append(QJsonObject{
            {QStringLiteral("row"), r},
            {QStringLiteral("texts"), texts},
            {QStringLiteral("picture"), hasPicture(model->index(r, 0).data(Qt::DecorationRole))},
            {QStringLiteral("x"), tl.x()},
            {QStringLiteral("y"), tl.y()},
            {QStringLiteral("w"), shown.width()},
            {QStringLiteral("h"), shown.height()}});
    }
    o[QStringLiteral("items")] = items;
}

QJsonObject rectOf(const QWidget* w) {
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    return QJsonObject{{QStringLiteral("x"), tl.x()},
                       {QStringLiteral("y"), tl.y()},
                       {QStringLiteral("w"), w->width()},
                       {QStringLiteral("h"), w->height()}};
}

// The columns and the rows of a list or table view as the user sees them:
// each column's title and its left edge and width on the screen (taken from
// the first row), each row's cell texts (model order), whether the row has a
// selected cell, and the row's rectangle on the screen (empty when the row
// is out of sight). Long models are cut off after kMaxRows rows.
void describeItems(const QAbstractItemView& v, QJsonObject& o) {
    constexpr int kMaxRows = 500;
    const QAbstractItemModel* model = v.model();
    if (!model)
        return;
    const QWidget* port = v.viewport();
    const QRect shown = port->rect();
    // Counts are taken under the view's root index, so a view rooted below the top sees that
    // level.
    const int columns = model->columnCount(v.rootIndex());
    QJsonArray titles;
    for (int c = 0; c < columns; ++c) {
        // Column places come from row 0; with an empty model the index is invalid and the width is
        // 0.
        const QRect first = v.visualRect(model->index(0, c, v.rootIndex())).intersected(shown);
        titles.append(
            QJsonObject{{QStringLiteral("text"), model->headerData(c, Qt::Horizontal).toString()},
                        {QStringLiteral("x"), port->mapToGlobal(first.topLeft()).x()},
                        {QStringLiteral("w"), first.width()}});
    }
    o[QStringLiteral("columns")] = titles;
    const QItemSelectionModel* selection = v.selectionModel();
    QJsonArray rows;
    // Rows past kMaxRows are left out, while row_count below still gives the full number.
    const int count = std::min(model->rowCount(v.rootIndex()), kMaxRows);
    for (int r = 0; r < count; ++r) {
        QJsonArray cells;
        bool selected = false;
        QRect area;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex at = model->index(r, c, v.rootIndex());
            cells.append(model->data(at).toString());
            // A view without a selection model reports every row as unselected.
            selected = selected || (selection && selection->isSelected(at));
            // Uniting with empty rectangles adds nothing, so a row entirely out of sight ends with
            // a width and height of 0.
            area = area.united(v.visualRect(at).intersected(shown));
        }
        const QPoint tl = port->mapToGlobal(area.topLeft());
        rows.append(QJsonObject{{QStringLiteral("cells"), cells},
                                {QStringLiteral("selected"), selected},
                                {QStringLiteral("x"), tl.x()},
                                {QStringLiteral("y"), tl.y()},
                                {QStringLiteral("w"), area.width()},
                                {QStringLiteral("h"), area.height()}});
    }
    o[QStringLiteral("rows")] = rows;
    o[QStringLiteral("row_count")] = model->rowCount(v.rootIndex());
    // The row of an invalid current index is -1.
    o[QStringLiteral("current_row")] = v.currentIndex().row();
}

QJsonObject describe(const QWidget* w) {
    // "window" is the object name of the widget's top-level window; a top-level widget names
    // itself.
    QJsonObject o{{QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("rect"), rectOf(w)},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("window"), w->window()->objectName()}};
    // Buttons are tested first, so a checkable button reports text and checked state and never
    // reaches a later branch.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        o[QStringLiteral("text")] = b->text();
        o[QStringLiteral("checked")] = b->isChecked();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        o[QStringLiteral("text")] = l->text();
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        // A password field tells only whether it holds something: a secret
        // goes into no file, not even the tests' probe.
        o[QStringLiteral("text")] = e->echoMode() == QLineEdit::Normal || e->text().isEmpty()
                                        ? e->text()
                                        : QStringLiteral("***");
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i)
            items.append(c->itemText(i));
        o[QStringLiteral("items")] = items;
        o[QStringLiteral("current")] = c->currentIndex();
    } else if (const auto* t = qobject_cast<const QTabBar*>(w)) {
        QJsonArray tabs;
        for (int i = 0; i < t->count(); ++i) {
            // Hidden tabs are left out, but "index" keeps each tab's real position, so a test can
            // still call setCurrentIndex with it.
            if (!t->isTabVisible(i))
                continue;
            const QRect r = t->tabRect(i);
            const QPoint tl = t->mapToGlobal(r.topLeft());
            tabs.append(QJsonObject{{QStringLiteral("text"), t->tabText(i)},
                                    {QStringLiteral("index"), i},
                                    {QStringLiteral("x"), tl.x()},
                                    {QStringLiteral("y"), tl.y()},
                                    {QStringLiteral("w"), r.width()},
                                    {QStringLiteral("h"), r.height()}});
        }
        o[QStringLiteral("tabs")] = tabs;
        o[QStringLiteral("current")] = t->currentIndex();
    } else if (const auto* v = qobject_cast<const QAbstractItemView*>(w);
               v && !qobject_cast<const QHeaderView*>(w)) {
        // A header's sections are in the headers of its view.
        describeItemView(v, o);
        QJsonObject table;
        describeItems(*v, table);
        o[QStringLiteral("table")] = table;
    } else if (const auto* m = qobject_cast<const QMenu*>(w)) {
        QJsonArray actions;
        for (QAction* a : m->actions()) {
            // Every action is listed, separators included, with the geometry the menu gives it.
            const QRect r = m->actionGeometry(a);
            const QPoint tl = m->mapToGlobal(r.topLeft());
            actions.append(QJsonObject{{QStringLiteral("text"), a->text()},
                                       {QStringLiteral("x"), tl.x()},
                                       {QStringLiteral("y"), tl.y()},
                                       {QStringLiteral("w"), r.width()},
                                       {QStringLiteral("h"), r.height()}});
        }
        o[QStringLiteral("actions")] = actions;
    }
    // Only windows get a title key.
    if (w->isWindow())
        o[QStringLiteral("title")] = w->windowTitle();
    return o;
}
} // namespace

QString WidgetProbe::pathFromEnvironment() {
    // Empty when the variable is unset or empty.
    return qEnvironmentVariable("KELVOR_E2E_PROBE");
}

void WidgetProbe::write(const QString& path) {
    // Writes to a temporary file that replaces the target at commit, so a reader never sees half a
    // snapshot.
    QSaveFile file(path);
    // If the file cannot be opened, nothing is written and any earlier snapshot stays.
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        file.write(QJsonDocument(describe(top)).toJson(QJsonDocument::Compact) + '\n');
        // findChildren searches recursively. isVisible is false when any ancestor is hidden, so
        // only widgets that can really be seen are written.
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisible())
                file.write(QJsonDocument(describe(w)).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    // Until this call the old file stays in place. If writing fails, commit discards the new
    // content.
    file.commit();
}
