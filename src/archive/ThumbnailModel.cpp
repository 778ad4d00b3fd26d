/*
 * Keeps a vector of entries in wall order and a hash from iid to position. Both are rebuilt by
 * assign() and clear() and extended by append(). setThumbnail() fills in a picture later and
 * counts each entry as loaded only once. The list is flat: only the invisible root has rows or can
 * fetch more, and fetching is handed to the two callbacks given to setFetcher().
 */
#include "archive/ThumbnailModel.h"

ThumbnailModel::ThumbnailModel(QObject* parent) : QAbstractListModel(parent) {}

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is an item, and items have no children in this flat list.
    return parent.isValid() ? 0 : count();
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row()))
        return {};
    const Entry& e = m_entries[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return e.caption;
    case Qt::DecorationRole:
        return e.thumbnail;
    case RecordRole:
        return e.iid;
    case LoadedRole:
        return e.loaded;
    default:
        return {};
    }
}

bool ThumbnailModel::canFetchMore(const QModelIndex& parent) const {
    // Without a canFetch callback the wall never asks for more.
    return !parent.isValid() && m_canFetch && m_canFetch();
}

void ThumbnailModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid() && m_fetch)
        m_fetch();
}

void ThumbnailModel::setFetcher(std::function<bool()> canFetch, std::function<void()> fetch) {
    m_canFetch = std::move(canFetch);
    m_fetch = std::move(fetch);
}

void ThumbnailModel::clear() {
    beginResetModel();
    m_entries.clear();
    m_positionOfIid.clear();
    m_loaded = 0;
    endResetModel();
}

void ThumbnailModel::assign(const std::vector<Item>& items) {
    beginResetModel();
    m_entries.clear();
    m_entries.reserve(items.size());
    m_positionOfIid.clear();
    m_positionOfIid.reserve(static_cast<qsizetype>(items.size()));
    m_loaded = 0;
    for (const Item& item : items) {
        // count() is read before the push_back, so it is the index the new entry gets. A repeated
        // iid keeps only its last position in the hash, because insert replaces the earlier value.
        m_positionOfIid.insert(item.iid, count());
        m_entries.push_back(Entry{item.iid, item.caption, QImage(), false});
    }
    endResetModel();
}

void ThumbnailModel::append(const std::vector<Item>& items) {
    if (items.empty())
        return;
    const int first = count();
    // The rows announced are first to first+n-1: with 10 entries and 3 new items, rows 10 to 12
    // are inserted.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    for (const Item& item : items) {
        m_positionOfIid.insert(item.iid, count());
        m_entries.push_back(Entry{item.iid, item.caption, QImage(), false});
    }
    endInsertRows();
}

void ThumbnailModel::setThumbnail(int position, const QImage& thumbnail) {
    if (!valid(position))
        return;
    Entry& e = m_entries[static_cast<size_t>(position)];
    e.thumbnail = thumbnail;
    // The entry is counted only on its first picture, so replacing a thumbnail leaves
    // loadedCount() unchanged.
    if (!e.loaded) {
        e.loaded = true;
        ++m_loaded;
    }
    const QModelIndex i = index(position);
    // Only the picture and loaded roles change here; the caption and the record stay as they were.
    Q_EMIT dataChanged(i, i, {Qt::DecorationRole, LoadedRole});
}

int ThumbnailModel::recordAt(int position) const {
    return valid(position) ? m_entries[static_cast<size_t>(position)].iid : -1;
}

int ThumbnailModel::positionOf(int iid) const {
    return m_positionOfIid.value(iid, -1);
}

QString ThumbnailModel::captionAt(int position) const {
    return valid(position) ? m_entries[static_cast<size_t>(position)].caption : QString();
}

QImage ThumbnailModel::thumbnailAt(int position) const {
    return valid(position) ? m_entries[static_cast<size_t>(position)].thumbnail : QImage();
}

bool ThumbnailModel::loadedAt(int position) const {
    return valid(position) && m_entries[static_cast<size_t>(position)].loaded;
}
