/*
 * Serves the play list as a Qt table model. It owns the PlayList, one row of cell texts per entry,
 * and one pinyin search key per row. Adding, removing and moving entries keep the three lists in
 * step, and send the row signals views need. The empty list still shows one blank row: the first
 * entry takes over that row, and removing the last entry hands it back. The path cell always comes
 * from the entry text. Which column holds the names is found by its header key, so renaming keys
 * can move it.
 */
#include "player/PlayListModel.h"

#include "player/IMCode.h"
#include "player/Mp3Tag.h"

#include <algorithm>

namespace {

constexpr int kNameColumn = 1;
constexpr int kTypeColumn = 2;
// Title, artist, album, year, comment, genre.
constexpr int kFirstTagColumn = 4;
// The comment is the fifth tag cell, column 8.
constexpr int kCommentColumn = kFirstTagColumn + 4;

// ReadId3v1Tag tells a file without a tag by the comment kNoMp3Tag and
// nothing else.
bool hasNoTag(const Mp3Tag& tag) {
    // The no-tag marker is recognised only when every other tag field is empty as well, and the
    // genre is 0.
    return tag.comment == QString::fromUtf16(kNoMp3Tag) && tag.title.isEmpty() &&
           tag.artist.isEmpty() && tag.album.isEmpty() && tag.year.isEmpty() && tag.genre == 0;
}

} // namespace

const QStringList& PlayListModel::columnKeys() {
    // The dot keys differ in length, so each of the twelve keys is distinct and indexOf finds one
    // column.
    static const QStringList keys{
        QStringLiteral("No."),    QStringLiteral("名称"),   QStringLiteral("."),
        QStringLiteral("时间"),   QStringLiteral("标题"),   QStringLiteral(".."),
        QStringLiteral("..."),    QStringLiteral("...."),   QStringLiteral("....."),
        QStringLiteral("......"), QStringLiteral("摄像机"), QStringLiteral("全名"),
    };
    return keys;
}

PlayListModel::PlayListModel(QObject* parent)
    : QAbstractTableModel(parent), m_keys(columnKeys()), m_searchKeys{QString()} {}

PlayListModel::~PlayListModel() = default;

int PlayListModel::rowCount(const QModelIndex& parent) const {
    // At least one row, the blank one, even with no entries.
    return parent.isValid() ? 0 : std::max(count(), 1);
}

int PlayListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_keys.size());
}

QVariant PlayListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return cell(index.row(), index.column());
}

QVariant PlayListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return key(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags PlayListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString PlayListModel::cell(int row, int column) const {
    // Rows at or past count(), including the blank row, read as empty.
    if (row < 0 || row >= count() || column < 0 || column >= columnCount())
        return {};
    if (column == kPathColumn)
        return EntryPath(row);
    return m_cells[row][column];
}

void PlayListModel::setCell(int row, int column, const QString& text) {
    // The number and path cells belong to the entry and are refused here.
    if (row < 0 || row >= count() || column < 0 || column >= columnCount() ||
        column == kNumberColumn || column == kPathColumn)
        return;
    m_cells[row][column] = text;
    if (column == nameColumn())
        m_searchKeys[row] = pinyinSearchKey(text);
    const QModelIndex at = index(row, column);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
}

void PlayListModel::setKey(int column, const QString& text) {
    if (column < 0 || column >= columnCount())
        return;
    const int before = nameColumn();
    m_keys[column] = text;
    // Renaming can move the "名称" key to another column or remove it. In both cases every key is
    // rebuilt; with no name column cell() gets -1 and every key becomes empty.
    if (nameColumn() != before) {
        for (int row = 0; row < count(); ++row)
            m_searchKeys[row] = pinyinSearchKey(cell(row, nameColumn()));
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

int PlayListModel::nameColumn() const {
    // Found by its key, like every cell the grid reads.
    return static_cast<int>(m_keys.indexOf(columnKeys().at(kNameColumn)));
}

int PlayListModel::AddPlayFile(const QString& path) {
    const int index = count();
    // The first entry takes the blank row.
    if (index > 0)
        beginInsertRows({}, index, index);
    m_list.append(path);
    m_cells.append(Cells(columnCount()));
    // The search key slot must exist before fillCells writes it.
    if (index > 0)
        m_searchKeys.append(QString());
    fillCells(index);
    if (index > 0)
        endInsertRows();
    else
        Q_EMIT dataChanged(this->index(0, 0), this->index(0, columnCount() - 1), {Qt::DisplayRole});
    return index;
}

void PlayListModel::fillCells(int index) {
    const QString path = EntryPath(index);
    Cells& cells = m_cells[index];
    // The number cell repeats the entry's 1-based number.
    cells[kNumberColumn] = QString::number(index + 1);
    const QString type = PlayList::fileType(path);
    cells[kTypeColumn] = type;
    cells[kNameColumn] = PlayList::fileTitle(path);
    // The key is read through nameColumn(), which may differ from column 1 after a rename.
    m_searchKeys[index] = pinyinSearchKey(cell(index, nameColumn()));
    // Tags are read only for MP3 files, in any letter case.
    if (type.toUpper() != QLatin1String("MP3"))
        return;
    Mp3Tag tag;
    if (!ReadId3v1Tag(path, tag)) {
        // A tag that cannot be read is shown as the error marker in the comment cell only.
        cells[kCommentColumn] = readErrorMarker();
    } else if (hasNoTag(tag)) {
        cells[kCommentColumn] = QString::fromUtf16(kNoMp3Tag);
    } else {
        // Filled in order into columns 4 to 9, with the genre number turned into its name.
        const QString texts[] = {tag.title, tag.artist,  tag.album,
                                 tag.year,  tag.comment, GenreName(tag.genre)};
        for (int i = 0; i < 6; ++i)
            cells[kFirstTagColumn + i] = texts[i];
    }
}

void PlayListModel::RemoveEntry(int k) {
    if (k < 0 || k >= count())
        return;
    // Removing the only entry keeps a row for the view.
    const bool last = count() == 1;
    // The last entry leaves the blank row behind.
    if (!last)
        beginRemoveRows({}, k, k);
    m_list.removeAt(k);
    // Entry texts from k on get their new numbers before the cells do.
    m_list.RenumberEntries(k);
    m_cells.removeAt(k);
    if (last) {
        // The remaining row is the blank one again, with an empty key.
        m_searchKeys[0] = QString();
        Q_EMIT dataChanged(index(0, 0), index(0, columnCount() - 1), {Qt::DisplayRole});
    } else {
        m_searchKeys.removeAt(k);
        endRemoveRows();
        // Rows from k down moved up and need new numbers; when k was the last row the range is
        // empty and nothing is sent.
        renumber(k, count() - 1);
    }
    // Sent after the row is gone and everything is renumbered.
    Q_EMIT entryRemoved(k);
}

bool PlayListModel::moveEntry(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= count() || to >= count())
        return false;
    // The destination is the row before which the moved row lands.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_list.move(from, to);
    m_cells.move(from, to);
    m_searchKeys.move(from, to);
    endMoveRows();
    // Only rows between the two ends change numbers.
    renumber(std::min(from, to), std::max(from, to));
    return true;
}

void PlayListModel::clear() {
    beginResetModel();
    m_list.clear();
    m_cells.clear();
    // Back to the one blank row and its empty key.
    m_searchKeys = {QString()};
    endResetModel();
}

void PlayListModel::renumber(int from, int to) {
    if (from > to)
        return;
    for (int row = from; row <= to; ++row)
        m_cells[row][kNumberColumn] = QString::number(row + 1);
    // One signal covers the whole range of number cells.
    Q_EMIT dataChanged(index(from, kNumberColumn), index(to, kNumberColumn), {Qt::DisplayRole});
}
