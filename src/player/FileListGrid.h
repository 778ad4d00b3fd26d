#pragma once

#include <QPixmap>
#include <QRgb>
#include <QStringList>
#include <QTableView>

class PlayListModel;

// The play list grid `sglist` of the playback page: a view of the play list
// (PlayListModel), which it shows but does not own, and forwards to.
//
// Rows are counted as the grid shows them: row 0 is the header row, whose
// cells hold the column keys, and data rows start at 1, so grid row r shows
// entry r - 1. The grid never has fewer than 2 rows; with an empty list row
// 1 is a blank row. Every read and write of a cell finds its column by its
// key (the header text), so the user may drag columns anywhere. The "No."
// column (the first one) stays in front: it is the fixed column by which
// rows are dragged; a drag moves the entry in the play list.
//
// The grid shows nothing until it is given a play list (setPlayList); the
// forwarding operations then need one. There is no in-place editing.
// User-interface thread only; the play list must outlive the grid or be
// replaced first.
class FileListGrid final : public QTableView {
    Q_OBJECT
public:
    // The keys of the columns in their initial order, and their widths.
    static const QStringList& columnKeys();
    static const QList<int>& columnWidths();
    // Background and header colour (sky blue).
    static constexpr QRgb kSkyBlue = 0xFFA6CAF0;
    static constexpr int kRowHeight = 16;
    // Where the background picture starts: the grid's pixel (x, y) of its
    // empty area shows the picture's pixel ((x + 54) mod w, (y + 38) mod h).
    static constexpr int kPictureOffsetX = 54;
    static constexpr int kPictureOffsetY = 38;

    explicit FileListGrid(QWidget* parent = nullptr);
    ~FileListGrid() override;

    // Shows `list` (null shows nothing), with the columns at their initial
    // widths and the current cell on row 1. The "No." column holds numbers
    // up to 100 000, the name column widens to the names as entries come
    // (until the user sizes it), and the last column takes the rest of the
    // width.
    void setPlayList(PlayListModel* list);
    // The play list shown.
    PlayListModel& playList() { return *m_list; }
    const PlayListModel& playList() const { return *m_list; }

    // The play list's operations, for callers that hold the grid.
    int AddPlayFile(const QString& path);
    void RemoveEntry(int k);
    QString EntryPath(int index) const;
    bool IsVideoEntry(int index) const;
    // Back to the start: no entries, one blank row, the current cell on it.
    void clearList();

    // The position of the first column (in the order shown) of `grid` whose
    // header text equals `key` exactly, or -1.
    static int FindListColumn(const QTableView& grid, const QString& key);
    int FindListColumn(const QString& key) const { return FindListColumn(*this, key); }
    // The cell of the column with that key in grid row `row`; row 0 is the
    // header. An unknown key or a row that does not exist reads as empty and
    // is not written.
    QString GetListCell(const QString& key, int row) const;
    void SetListCell(const QString& key, const QString& text, int row);

    // Rows including the header row.
    int gridRowCount() const;
    // The current cell: grid row (1 when there is none) and column position.
    int currentRow() const;
    int currentColumn() const;
    // Makes the cell current and selected, and scrolls it into view.
    void setCurrentCell(int row, int column);

    // Moves data row `from` to position `to` (grid rows), as a drag by the
    // "No." cell does: the entry moves in the play list with its mark, and
    // the rows between are renumbered.
    void moveRow(int from, int to);

    // The search key of each data row's "名称" cell (pinyinSearchKey); the
    // key of data row r is at r - 1.
    const QStringList& searchKeys() const;

    // The picture repeated over the empty area below and beside the rows;
    // a null image removes it (the area is sky blue again).
    void setBackgroundPicture(const QImage& picture);
    bool hasBackgroundPicture() const { return !m_picture.isNull(); }

Q_SIGNALS:
    // A row was dragged (grid rows).
    void rowMoved(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The model column of a key, or -1.
    int columnOfKey(const QString& key) const;
    int dragTargetAt(int y) const;
    void keepFixedColumnFirst(int column, int from, int to);
    // Widens the name column to the names of these data rows (0-based).
    void fitNameColumn(int firstRow, int lastRow);

    PlayListModel* m_list = nullptr;
    QPixmap m_picture;
    int m_dragFrom = 0; // grid row being dragged, 0 when none
    int m_dragTo = 0;
    int m_wheelRemainder = 0;
    bool m_sizingName = false;    // the grid itself is sizing the name column
    bool m_userSizedName = false; // the user sized it: it stays as they left it
};
