#include "archive/AlarmList.h"

#include "archive/AlarmListingWorker.h"
#include "archive/ThumbnailDecoder.h"
#include "archive/ThumbnailLoader.h"
#include "platform/core/Clock.h"
#include "platform/core/DateTexts.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/MessageService.h"
#include "store/Alarms.h"
#include "store/DbQuery.h"
#include "store/Tdbhouse.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace {

const QString kNoFrom = QStringLiteral("开如日期不能为空！");
const QString kNoTo = QStringLiteral("结束日期不能为空！");
const QString kNothingFound = QStringLiteral("没有查询到您需要的记录！");
const QString kDeleteQuestion = QStringLiteral("您确定要删除要删除报警画面显示");
const QString kDeleteTitle = QStringLiteral("提示");
const QString kCaptionPrefix = QStringLiteral("时间:");

// The alarm time as the list and the captions show it ("yyyy-MM-dd H:mm:ss").
// The stored form "yyyy-MM-dd HH:mm:ss" differs only by the hour's leading
// zero, so a well-formed text is rewritten without parsing it (a listing has
// thousands); anything else goes through the parser, and a text that is not a
// date-time at all is shown as it is.
QString shownTime(const QString& stored) {
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    bool wellFormed = stored.size() == qsizetype(sizeof(kShape) - 1);
    for (qsizetype i = 0; wellFormed && i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        wellFormed = kShape[i] == 'd' ? (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                      : c == QLatin1Char(kShape[i]);
    }
    if (wellFormed)
        return stored.at(11) == QLatin1Char('0') ? stored.left(11) + stored.mid(12) : stored;
    const QDateTime t = QDateTime::fromString(stored, QLatin1String(DbQuery::kDateTimeFormat));
    return t.isValid() ? dateTimeText(t) : stored;
}

// One stat call: a listing checks thousands of paths.
bool isRegularFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

QDate dateOfField(const QString& text, const char* field) {
    const QDate d = parseDateText(text);
    if (!d.isValid())
        throw std::invalid_argument(QStringLiteral("%1 \"%2\" is not a date of the form %3")
                                        .arg(QString::fromUtf8(field), text, kDateFormat)
                                        .toStdString());
    return d;
}

} // namespace

AlarmList::AlarmList(Tdbhouse& db, const Clock& clock, MessageService& messages,
                     ErrorReport& errors, QString programFolder, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_clock(clock), m_messages(messages), m_errors(errors),
      m_programFolder(std::move(programFolder)),
      m_worker(new AlarmListingWorker(m_programFolder, this)),
      m_loader(new ThumbnailLoader(QSize(ThumbnailDecoder::kBoxSide, ThumbnailDecoder::kBoxSide),
                                   this)) {
    connect(m_worker, &AlarmListingWorker::rowsRead, this, &AlarmList::rowsRead);
    connect(m_worker, &AlarmListingWorker::listingRead, this, [this](unsigned listing, int rows) {
        if (listing != m_listing)
            return;
        m_read = true;
        if (rows == 0 && m_sayWhenEmpty)
            m_messages.show(kNothingFound);
    });
    connect(m_worker, &AlarmListingWorker::numbered, this, [this](unsigned listing, int) {
        if (listing != m_listing)
            return;
        m_busy = false;
        Q_EMIT listingDone();
    });
    connect(m_worker, &AlarmListingWorker::failed, this,
            [this](unsigned listing, const QString& step, const QString& error) {
                if (listing != m_listing)
                    return;
                m_errors.report(step, error);
                // A listing that could not be read leaves the list closed;
                // one whose numbering failed stays as it was read.
                if (!m_read)
                    closeList();
                m_busy = false;
                Q_EMIT listingDone();
            });
    connect(m_loader, &ThumbnailLoader::thumbnailReady, this, &AlarmList::thumbnailArrived);
    connect(m_loader, &ThumbnailLoader::finished, this, [this] {
        setProgress(0, count());
        Q_EMIT thumbnailsFinished();
    });
    // The wall asks for rows as it is scrolled, as the grid does.
    m_thumbnails.setFetcher([this] { return canFetchMore(); }, [this] { fetchForWall(); });
}

AlarmList::~AlarmList() = default;

// ------------------------------------------------------------------ model

int AlarmList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int AlarmList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant AlarmList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole)
        return {};
    const Record& r = record(index.row());
    switch (index.column()) {
    case kPxidColumn:
        return r.pxid;
    case kBjsjColumn:
        return r.bjsj;
    case kPathColumn:
        return r.strpath;
    case kCameraColumn:
        return r.sxt;
    default:
        return {};
    }
}

QVariant AlarmList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case kPxidColumn:
        return QStringLiteral("序号");
    case kBjsjColumn:
        return QStringLiteral("时间");
    case kPathColumn:
        return QStringLiteral("目录");
    case kCameraColumn:
        return QStringLiteral("摄像机");
    default:
        return {};
    }
}

Qt::ItemFlags AlarmList::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool AlarmList::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid())
        return false;
    const bool more = m_shown < static_cast<int>(m_records.size());
    // A view at its end asks again only when rows are added; rows that are
    // still being read are then shown as they arrive.
    if (!more && m_open && !m_read)
        m_viewWaiting = true;
    return more;
}

void AlarmList::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        showMore(kPage);
}

// ------------------------------------------------------------ the listing

void AlarmList::closeList() {
    m_worker->cancel();
    beginResetModel();
    m_open = false;
    m_records.clear();
    m_shown = 0;
    m_rowOfIid.clear();
    endResetModel();
    m_busy = false;
    m_read = false;
    m_viewWaiting = false;
    setCurrentRow(-1);
}

void AlarmList::startListing(const std::optional<store::AlarmDays>& days, bool sayWhenEmpty) {
    closeList();
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("no open database connection [listing the alarm rows]"));
    m_days = days;
    m_open = true;
    m_busy = true;
    m_sayWhenEmpty = sayWhenEmpty;
    m_wallTaken = false;
    m_listing = m_worker->start(days);
}

void AlarmList::rowsRead(unsigned listing, const std::vector<store::AlarmRow>& rows) {
    if (listing != m_listing || rows.empty())
        return;
    m_records.reserve(m_records.size() + rows.size());
    for (const store::AlarmRow& row : rows) {
        Record r;
        r.iid = row.iid;
        r.pxid = static_cast<int>(m_records.size()) + 1;
        r.bjsj = shownTime(row.bjsj);
        r.strpath = row.strpath;
        r.sxt = row.sxt;
        m_rowOfIid.insert(r.iid, static_cast<int>(m_records.size()));
        m_records.push_back(std::move(r));
    }
    if (!m_wallTaken) {
        // The first rows of a listing replace the wall; a listing without
        // rows leaves it as it was.
        m_wallTaken = true;
        m_loader->cancel();
        m_thumbnails.clear();
        setProgress(0, 0);
    }
    if (m_shown == 0 || m_viewWaiting) {
        m_viewWaiting = false;
        showMore(kPage);
    }
}

int AlarmList::showMore(int rows) {
    const int first = m_shown;
    const int n = std::min(rows, static_cast<int>(m_records.size()) - first);
    if (n <= 0)
        return 0;
    beginInsertRows({}, first, first + n - 1);
    m_shown += n;
    endInsertRows();

    // Only regular files: a pipe or a device under a snapshot's name is
    // never opened.
    const bool wallWasEmpty = m_thumbnails.count() == 0;
    std::vector<ThumbnailModel::Item> items;
    std::vector<ThumbnailLoader::Job> jobs;
    for (int row = first; row < m_shown; ++row) {
        const Record& r = record(row);
        if (!isRegularFile(r.strpath))
            continue;
        jobs.push_back({m_thumbnails.count() + static_cast<int>(items.size()), r.strpath});
        items.push_back({r.iid, kCaptionPrefix + r.bjsj});
    }
    m_thumbnails.append(items);
    m_loader->add(std::move(jobs));
    // An opened listing stands on its first row, with the first thumbnail
    // selected.
    if (first == 0)
        setCurrentRow(0);
    if (wallWasEmpty && m_thumbnails.count() > 0)
        Q_EMIT thumbnailSelectionRequested(0);
    return n;
}

void AlarmList::fetchForWall() {
    // Rows without a file add nothing to the wall: go on until it has grown,
    // a screenful of pages at most at a time.
    const int before = m_thumbnails.count();
    for (int pages = 0; pages < 8 && m_thumbnails.count() == before; ++pages) {
        if (!canFetchMore() || showMore(kPage) == 0)
            break;
    }
}

void AlarmList::setCurrentRow(int row) {
    if (row < -1 || row >= count() || row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(row);
}

QString AlarmList::currentPath() const {
    return m_current >= 0 ? record(m_current).strpath : QString();
}

// ------------------------------------------------------------ the actions

void AlarmList::ShowAlarmPage() {
    runGuarded(QStringLiteral("ShowAlarmPage"), m_errors, [this] {
        RemoveSnapshotBitmaps();
        const QDate today = m_clock.now().date();
        const QDate from = today.addDays(-30);
        Q_EMIT dateRangeShown(dateText(from), dateText(today));
        startListing(store::AlarmDays{from, today, m_camera}, false);
        Q_EMIT camerasListed(store::alarmCameras(m_db));
    });
}

void AlarmList::QueryAlarms(const QString& fromText, const QString& toText) {
    if (fromText.trimmed().isEmpty()) {
        m_messages.show(kNoFrom);
        return;
    }
    if (toText.trimmed().isEmpty()) {
        m_messages.show(kNoTo);
        return;
    }
    runGuarded(QStringLiteral("QueryAlarms"), m_errors, [&] {
        // The old listing goes first; with a date that cannot be read the
        // list stays closed and the wall keeps the old thumbnails.
        closeList();
        const QDate from = dateOfField(fromText, "查询日期从");
        const QDate to = dateOfField(toText, "到");
        startListing(store::AlarmDays{from, to, m_camera}, true);
    });
}

void AlarmList::DeleteAllAlarms() {
    if (!m_messages.askYesNo(kDeleteQuestion, kDeleteTitle))
        return;
    runGuarded(QStringLiteral("DeleteAllAlarms"), m_errors, [this] {
        if (!m_open)
            throw std::runtime_error(
                "the alarm list is not open (the last query failed); nothing was deleted");
        m_worker->cancel();
        m_loader->cancel();
        // The listed rows: those read, or the listing read again when the
        // worker had not finished it.
        std::vector<store::AlarmFile> listed;
        if (m_read) {
            for (const Record& r : m_records)
                listed.push_back({r.iid, r.strpath});
        } else {
            const std::vector<store::AlarmRow> rows =
                m_days ? store::openAlarmListing(m_db, m_days->from, m_days->to, m_days->camera)
                       : store::openAllAlarms(m_db);
            m_db.qlistbj.close();
            for (const store::AlarmRow& r : rows)
                listed.push_back({r.iid, r.strpath});
        }
        // A row goes with its file; a file that stays keeps its row, and an
        // alarm that was not listed keeps both (and is still mailed).
        QStringList failed;
        std::vector<int> gone;
        for (const store::AlarmFile& r : listed) {
            if (isRegularFile(r.strpath) && !QFile::remove(r.strpath))
                failed << r.strpath;
            else
                gone.push_back(r.iid);
        }
        store::deleteAlarms(m_db, gone);
        // The range again: what could not be deleted is still listed.
        startListing(m_days, false);
        m_thumbnails.clear();
        setProgress(0, 0);
        if (!failed.isEmpty())
            m_errors.report(QStringLiteral("DeleteAllAlarms"),
                            QStringLiteral("%1 snapshot file(s) could not be deleted: %2")
                                .arg(failed.size())
                                .arg(failed.join(QStringLiteral(", "))));
    });
}

void AlarmList::RemoveSnapshotBitmaps() {
    QStringList paths;
    QDirIterator it(m_programFolder + QStringLiteral("sourcejpg"),
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
            paths << path;
    }
    if (paths.isEmpty())
        return;
    const int total = static_cast<int>(paths.size());
    setProgress(0, total);
    QStringList failed;
    int done = 0;
    for (const QString& path : std::as_const(paths)) {
        setProgress(++done, total);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            failed << path;
    }
    if (!failed.isEmpty())
        m_errors.report(QStringLiteral("RemoveSnapshotBitmaps"),
                        QStringLiteral("%1 bitmap file(s) could not be deleted: %2")
                            .arg(failed.size())
                            .arg(failed.join(QStringLiteral(", "))));
}

// ------------------------------------------------------ grid and wall

int AlarmList::rowClicked() const {
    if (!m_open || m_current < 0)
        return -1;
    return m_thumbnails.positionOf(record(m_current).iid);
}

bool AlarmList::canPreview() const {
    return m_open && m_current >= 0;
}

bool AlarmList::thumbnailSelected(int position) {
    if (!m_open || count() == 0)
        return false;
    const int row = rowOf(m_thumbnails.recordAt(position));
    if (row >= 0)
        setCurrentRow(row);
    return m_current >= 0;
}

QDate AlarmList::today() const {
    return m_clock.now().date();
}

bool AlarmList::thumbnailsLoaded() const {
    return m_thumbnails.loadedCount() == m_thumbnails.count();
}

void AlarmList::thumbnailArrived(int position, const QImage& thumbnail) {
    m_thumbnails.setThumbnail(position, thumbnail);
    // The bar goes along the list as the thumbnails come in.
    const int row = rowOf(m_thumbnails.recordAt(position));
    if (row >= 0)
        setProgress(row + 1, count());
}

void AlarmList::setProgress(int value, int maximum) {
    // The bar repaints at once on every step it shows, which costs more than
    // a row; between its ends it moves at most every 50 ms.
    const bool end = value == 0 || value >= maximum;
    if (!end && m_progressPace.isValid() && m_progressPace.elapsed() < 50)
        return;
    m_progressPace.start();
    Q_EMIT progressChanged(value, maximum);
}
