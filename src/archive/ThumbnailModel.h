#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

// The content of the thumbnail wall: one entry per listed record whose
// snapshot file exists, in list order. Each entry remembers its record (the
// row's iid), so a thumbnail and its record stay paired whatever files are
// missing; a position is only ever looked up, never assumed.
//
// An entry is added with its caption before its picture is decoded; the
// picture arrives later (setThumbnail) and the entry is repainted then.
//
// The wall takes more entries as it is scrolled (canFetchMore/fetchMore):
// the model asks whoever fills it through the fetcher it was given.
//
// Roles: Qt::DisplayRole the caption, Qt::DecorationRole the picture (a null
// image until it has arrived), RecordRole the record's iid, LoadedRole
// whether the picture has arrived (true also for a file that could not be
// decoded). User-interface thread only.
class ThumbnailModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, LoadedRole };

    explicit ThumbnailModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Who answers the wall's requests for more entries (append() them).
    void setFetcher(std::function<bool()> canFetch, std::function<void()> fetch);

    struct Item {
        int iid = 0;
        QString caption;
    };

    void clear();
    // Replaces the whole content with these entries, pictures not yet there.
    void assign(const std::vector<Item>& items);
    // Adds these entries at the end, pictures not yet there.
    void append(const std::vector<Item>& items);
    // Replaced in place; a position that does not exist is ignored.
    void setThumbnail(int position, const QImage& thumbnail);

    int count() const { return static_cast<int>(m_entries.size()); }
    // The record of a position; -1 when there is no such position.
    int recordAt(int position) const;
    // The position of a record's thumbnail; -1 when it has none.
    int positionOf(int iid) const;
    QString captionAt(int position) const;
    QImage thumbnailAt(int position) const;
    bool loadedAt(int position) const;
    int loadedCount() const { return m_loaded; }

private:
    struct Entry {
        int iid = 0;
        QString caption;
        QImage thumbnail;
        bool loaded = false;
    };
    bool valid(int position) const { return position >= 0 && position < count(); }

    std::function<bool()> m_canFetch;
    std::function<void()> m_fetch;
    std::vector<Entry> m_entries;
    QHash<int, int> m_positionOfIid;
    int m_loaded = 0;
};
