#pragma once

#include "player/PlayList.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The play list of the playback page: the one owner of its entries (the
// path list, PlayList, with marks and a current position) and of the cells
// the grid `sglist` shows for them. Whoever works on the play list — the
// playback controller, the recording archive, dropped files, the search —
// works on this model; the grid (FileListGrid) only shows it and forwards.
//
// One row per entry, in the entries' order: row i is entry i. With no
// entries there is one blank row, so that a view always has a row to put
// its current cell on. The columns are the keys of columnKeys() (the header
// texts, which may be renamed). The "全名" cell of a row is read from its
// entry, so there is one source for an entry's path; the "No." cell is the
// entry's number, renumbered (and announced) after every removal and move.
// Neither is written from outside. The other cells are filled when the
// entry is added ("名称", ".", the MP3 tag) and may be written; each row
// keeps the pinyin search key of its "名称" cell.
//
// Indexes and rows out of range are no error: reads give empty texts or
// false, writes do nothing. User-interface thread only.
class PlayListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Model columns of the cells that belong to the entry.
    static constexpr int kNumberColumn = 0;
    // The camera of a recording the archive listed; empty for other files.
    static constexpr int kCameraColumn = 10;
    // The full path, last: it takes the width the others leave.
    static constexpr int kPathColumn = 11;

    // The keys of the columns in their order.
    static const QStringList& columnKeys();
    // The comment cell of an MP3 file whose tag cannot be read.
    static QString readErrorMarker() { return QStringLiteral("*读取出错*"); }

    explicit PlayListModel(QObject* parent = nullptr);
    ~PlayListModel() override;

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Entries.
    int count() const { return m_list.count(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    QString entry(int index) const { return m_list.entry(index); }
    QStringList entries() const { return m_list.entries(); }
    // The path of entry `index`: what is played, shown and deleted.
    QString EntryPath(int index) const { return m_list.EntryPath(index); }
    bool IsVideoEntry(int index) const { return m_list.IsVideoEntry(index); }

    // Appends a file (which need not exist) and returns the index of its
    // entry. For an MP3 file the ID3v1 tag fills the tag cells.
    int AddPlayFile(const QString& path);
    // Removes entry k with its row; the entries below move up and are
    // renumbered. An index that is not an entry's does nothing.
    void RemoveEntry(int k);
    // Moves entry `from` with its mark and cells so that it ends at `to`,
    // and renumbers the entries between. False (nothing moves) unless both
    // are entries' indexes and differ.
    bool moveEntry(int from, int to);
    // No entries, one blank row.
    void clear();

    // Marks and the current position (PlayList has the rules).
    bool isMarked(int index) const { return m_list.isMarked(index); }
    void setMarked(int index, bool marked) { m_list.setMarked(index, marked); }
    void markAll() { m_list.markAll(); }
    void clearMarks() { m_list.clearMarks(); }
    QList<int> markedIndexes() const { return m_list.markedIndexes(); }
    int currentPosition() const { return m_list.currentPosition(); }
    bool setCurrentPosition(int index) { return m_list.setCurrentPosition(index); }

    // Cells by model row and column. The "No." and "全名" cells are the
    // entry's and are not written.
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    // The header text of a column, and renaming it.
    QString key(int column) const { return m_keys.value(column); }
    void setKey(int column, const QString& text);

    // The search key of each row's "名称" cell (pinyinSearchKey), one per
    // row (the blank row's is empty).
    const QStringList& searchKeys() const { return m_searchKeys; }

    // The column whose key is "名称" (the names), or -1 when no key is.
    int nameColumn() const;

Q_SIGNALS:
    // Entry `index` has been removed. Holders of an index of their own keep
    // it on its entry with PlayList::indexAfterRemoval.
    void entryRemoved(int index);

private:
    // The cells of one entry, all columns (the path's is unused).
    using Cells = QStringList;

    void fillCells(int index);
    // Writes the numbers of rows `from` to `to` and tells the views.
    void renumber(int from, int to);

    PlayList m_list;
    QStringList m_keys;
    QList<Cells> m_cells;     // one per entry
    QStringList m_searchKeys; // one per row
};
