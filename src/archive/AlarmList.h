#pragma once

#include "archive/ThumbnailModel.h"
#include "store/Alarms.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

class AlarmListingWorker;
class Clock;
class ErrorReport;
class MessageService;
class Tdbhouse;
class ThumbnailLoader;

// The alarm list: the listed alarm snapshots (rows of bjb) with one current
// row, which the grid, the thumbnail wall and the preview window all share.
// It is the grid's model (columns "序号", "时间", "目录", "摄像机") and owns the wall's
// content (thumbnails()), which a worker fills with decoded thumbnails.
//
// A listing of any length opens at once: a worker (AlarmListingWorker)
// reads its rows on a connection of its own and numbers them 1 ... n in iid
// order in bjb.pxid, in one transaction; the grid shows each row's number in
// the listing ("序号"), which is what the numbering stores. The rows reach the
// views as they are scrolled into view (canFetchMore/fetchMore, a page at a
// time, the grid and the wall alike), and only then are their snapshot files
// looked up and their thumbnails decoded. Each thumbnail remembers its
// record, so a thumbnail and a row meet each other whatever snapshot files
// are missing.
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
        int pxid = 0; // its number in the listing, 1 ... n, which the numbering stores
        QString bjsj; // as shown: "yyyy-MM-dd H:mm:ss"
        QString strpath;
        QString sxt; // the camera
    };

    AlarmList(Tdbhouse& db, const Clock& clock, MessageService& messages, ErrorReport& errors,
              QString programFolder, QObject* parent = nullptr);
    ~AlarmList() override;

    // Rows a page of the views takes at a time.
    static constexpr int kPage = 200;

    // The grid's view of the list.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // More of the listing's rows have been read than the views show.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    // Shows the next page of rows (and their thumbnails on the wall).
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

    // Opening the page: removes leftover BMP files, lists the last 31 days
    // (today minus 30 to today) and shows the range in the date fields
    // (dateRangeShown). The rows, their numbers and the thumbnails follow.
    void ShowAlarmPage();
    // "查询" with the texts of the two date fields. A listing without rows
    // says so once it has been read; the wall then keeps what it showed.
    void QueryAlarms(const QString& fromText, const QString& toText);
    // "删除": after the question, deletes the listed snapshot files with
    // their rows, empties the wall and lists the range again.
    // A file that cannot be deleted keeps its row; an alarm outside the
    // listing keeps file and row, so it is still mailed and cleaned.
    void DeleteAllAlarms();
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
    // The rows the views show; more may have been read (canFetchMore).
    int count() const { return m_shown; }
    // The listing has been read whole and numbered (or has failed).
    bool listingFinished() const { return !m_busy; }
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
    // Whether every thumbnail the wall holds has arrived.
    bool thumbnailsLoaded() const;

    static constexpr int kPxidColumn = 0;
    static constexpr int kBjsjColumn = 1;
    static constexpr int kPathColumn = 2;
    static constexpr int kCameraColumn = 3;

    // The camera the listings are limited to (none: every camera), from the
    // next listing on.
    void setCameraFilter(const std::optional<QString>& camera) { m_camera = camera; }
    std::optional<QString> cameraFilter() const { return m_camera; }

Q_SIGNALS:
    void currentRowChanged(int row);
    // The program selects a thumbnail (this raises no selection of the user).
    void thumbnailSelectionRequested(int position);
    // The range the page opened with, for the date fields.
    void dateRangeShown(const QString& from, const QString& to);
    // The cameras the snapshots name, to limit the listing to one.
    void camerasListed(const QStringList& cameras);
    void progressChanged(int value, int maximum);
    // The last thumbnail the wall holds has arrived.
    void thumbnailsFinished();
    // The listing has been read whole and numbered, or it failed.
    void listingDone();

private:
    // Starts reading a listing (every row without days); `sayWhenEmpty`
    // shows kNothingFound when it has no row.
    void startListing(const std::optional<store::AlarmDays>& days, bool sayWhenEmpty);
    void closeList();
    void rowsRead(unsigned listing, const std::vector<store::AlarmRow>& rows);
    // Shows up to `rows` more of the rows read; returns how many.
    int showMore(int rows);
    // The wall fetches: pages of rows until it has grown or nothing is left.
    void fetchForWall();
    void setProgress(int value, int maximum);
    void thumbnailArrived(int position, const QImage& thumbnail);

    Tdbhouse& m_db;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    const QString m_programFolder;

    bool m_open = false;
    std::vector<Record> m_records; // read so far, in iid order
    int m_shown = 0;               // the first m_shown of them are in the views
    QHash<int, int> m_rowOfIid;
    int m_current = -1;

    AlarmListingWorker* m_worker = nullptr;
    unsigned m_listing = 0;
    std::optional<store::AlarmDays> m_days;
    std::optional<QString> m_camera;
    bool m_busy = false;         // the listing is being read or numbered
    bool m_read = false;         // every row of the listing has arrived
    bool m_sayWhenEmpty = false; // "查询": a listing without rows says so
    bool m_wallTaken = false;    // this listing's rows replaced the wall
    // A view asked for more while the rest was still being read.
    mutable bool m_viewWaiting = false;

    ThumbnailModel m_thumbnails;
    ThumbnailLoader* m_loader = nullptr;
    QElapsedTimer m_progressPace; // interval between steps of the bar
};
