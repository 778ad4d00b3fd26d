#include "WidgetProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace {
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
    const int columns = model->columnCount(v.rootIndex());
    QJsonArray titles;
    for (int c = 0; c < columns; ++c) {
        const QRect first = v.visualRect(model->index(0, c, v.rootIndex())).intersected(shown);
        titles.append(
            QJsonObject{{QStringLiteral("text"), model->headerData(c, Qt::Horizontal).toString()},
                        {QStringLiteral("x"), port->mapToGlobal(first.topLeft()).x()},
                        {QStringLiteral("w"), first.width()}});
    }
    o[QStringLiteral("columns")] = titles;
    const QItemSelectionModel* selection = v.selectionModel();
    QJsonArray rows;
    const int count = std::min(model->rowCount(v.rootIndex()), kMaxRows);
    for (int r = 0; r < count; ++r) {
        QJsonArray cells;
        bool selected = false;
        QRect area;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex at = model->index(r, c, v.rootIndex());
            cells.append(model->data(at).toString());
            selected = selected || (selection && selection->isSelected(at));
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
    o[QStringLiteral("current_row")] = v.currentIndex().row();
}

QJsonObject describe(const QWidget* w) {
    QJsonObject o{{QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("rect"), rectOf(w)},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("window"), w->window()->objectName()}};
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        o[QStringLiteral("text")] = b->text();
        o[QStringLiteral("checked")] = b->isChecked();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        o[QStringLiteral("text")] = l->text();
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        o[QStringLiteral("text")] = e->text();
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i)
            items.append(c->itemText(i));
        o[QStringLiteral("items")] = items;
        o[QStringLiteral("current")] = c->currentIndex();
    } else if (const auto* t = qobject_cast<const QTabBar*>(w)) {
        QJsonArray tabs;
        for (int i = 0; i < t->count(); ++i) {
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
        describeItems(*v, o);
    } else if (const auto* m = qobject_cast<const QMenu*>(w)) {
        QJsonArray actions;
        for (QAction* a : m->actions()) {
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
    if (w->isWindow())
        o[QStringLiteral("title")] = w->windowTitle();
    return o;
}
} // namespace

QString WidgetProbe::pathFromEnvironment() {
    return qEnvironmentVariable("KELVOR_E2E_PROBE");
}

void WidgetProbe::write(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        file.write(QJsonDocument(describe(top)).toJson(QJsonDocument::Compact) + '\n');
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisible())
                file.write(QJsonDocument(describe(w)).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    file.commit();
}
