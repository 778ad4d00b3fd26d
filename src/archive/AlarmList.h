#pragma once

#include "archive/ThumbnailModel.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <vector>

class Clock;
class ErrorReport;
class MessageService;
class Tdbhouse;
class ThumbnailLoader;
namespace store {
struct AlarmRow;
}

// The alarm list: the listed alarm snapshots (rows of bjb) with one current
// row, which the grid, the thumbnail wall and the preview window all share.
// It is the grid's model (columns "序号", "时间", "目录") and owns the wall's
// content (thumbnails()), which a worker fills with decoded thumbnails.
//
// The listing lives in the data module's query object qlistbj, which stays on
// the current row. Each listing numbers its rows 1 ... n in iid order in
// bjb.pxid; each thumbnail remembers its record, so a thumbnail and a row
// meet each other whatever snapshot files are missing.
//
// The operations carry the names of the page's actions. Messages go through
// the message service; an error that ends an action (the database, a date
// field that is not a date, a file that cannot be deleted) goes to the
// general error report and never out of these calls. A failed query leaves
// the list closed: no row, nothing to click; the wall keeps what it showed.
//
// User-interface thread only.
class AlarmList final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Record {
        int iid = 0;
        int pxid = 0; // 0: none yet
        QString bjsj; // as shown: "yyyy-MM-dd H:mm:ss"
        QString strpath;
    };

    AlarmList(Tdbhouse& db, const Clock& clock, MessageService& messages, ErrorReport& errors,
              QString programFolder, QObject* parent = nullptr);
    ~AlarmList() override;

    // The grid's view of the list.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Opening the page: removes leftover BMP files, lists the last 31 days
    // (today minus 30 to today), numbers them, shows the range in the date
    // fields (dateRangeShown) and loads the thumbnails.
    void ShowAlarmPage();
    // "查询" with the texts of the two date fields.
    void QueryAlarms(const QString& fromText, const QString& toText);
    // "删除": after the question, deletes the listed snapshot files and
    // every alarm row, then empties list and wall.
    void DeleteAllAlarms();
    // pxid = 1 ... n over the listed rows, in one transaction; returns how
    // many rows needed a new number.
    int RenumberAlarms();
    // Refills the wall from the list; the pictures arrive afterwards.
    void LoadAlarmThumbnails();
    // Deletes every *.bmp (any case, hidden ones too) below sourcejpg.
    void RemoveSnapshotBitmaps();

    // The user's actions on grid and wall.
    // A click on a grid row: the position of the current record's thumbnail
    // to select, -1 when there is none or the list is closed or empty.
    int rowClicked() const;
    // Whether the preview may open on the current row (list open, not empty).
    bool canPreview() const;
    // The user selected the thumbnail at `position`: the list moves to its
    // record (staying put when it is not listed). True when the preview
    // should open on the current row.
    bool thumbnailSelected(int position);

    bool isOpen() const { return m_open; }
    int count() const { return static_cast<int>(m_records.size()); }
    const Record& record(int row) const { return m_records.at(static_cast<size_t>(row)); }
    // -1 when the list is closed or empty.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    // strpath of the current row; empty when there is none.
    QString currentPath() const;
    // The row of a record; -1 when it is not listed.
    int rowOf(int iid) const { return m_rowOfIid.value(iid, -1); }

    // Today by the program's clock.
    QDate today() const;

    ThumbnailModel& thumbnails() { return m_thumbnails; }
    const ThumbnailModel& thumbnails() const { return m_thumbnails; }
    // Whether every thumbnail of the wall has arrived.
    bool thumbnailsLoaded() const;

    static constexpr int kPxidColumn = 0;
    static constexpr int kBjsjColumn = 1;
    static constexpr int kPathColumn = 2;

Q_SIGNALS:
    void currentRowChanged(int row);
    // The program selects a thumbnail (this raises no selection of the user).
    void thumbnailSelectionRequested(int position);
    // The range the page opened with, for the date fields.
    void dateRangeShown(const QString& from, const QString& to);
    void progressChanged(int value, int maximum);
    // The last thumbnail of the wall has arrived.
    void thumbnailsFinished();

private:
    void openListing(const QDate& from, const QDate& to);
    // Opens the same listing again after the numbering and takes the new
    // numbers.
    void reopenListing(const QDate& from, const QDate& to);
    void openEverything();
    void closeList();
    void takeRows(const std::vector<store::AlarmRow>& rows);
    void setProgress(int value, int maximum);
    void thumbnailArrived(int position, const QImage& thumbnail);

    Tdbhouse& m_db;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    const QString m_programFolder;

    bool m_open = false;
    std::vector<Record> m_records;
    QHash<int, int> m_rowOfIid;
    int m_current = -1;

    ThumbnailModel m_thumbnails;
    ThumbnailLoader* m_loader = nullptr;
    QElapsedTimer m_progressPace; // interval between steps of the bar
};
