#include "archive/AlarmList.h"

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
      m_loader(new ThumbnailLoader(QSize(ThumbnailDecoder::kBoxSide, ThumbnailDecoder::kBoxSide),
                                   this)) {
    connect(m_loader, &ThumbnailLoader::thumbnailReady, this, &AlarmList::thumbnailArrived);
    connect(m_loader, &ThumbnailLoader::finished, this, [this] {
        setProgress(0, count());
        Q_EMIT thumbnailsFinished();
    });
}

AlarmList::~AlarmList() = default;

// ------------------------------------------------------------------ model

int AlarmList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int AlarmList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant AlarmList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole)
        return {};
    const Record& r = record(index.row());
    switch (index.column()) {
    case kPxidColumn:
        return r.pxid > 0 ? QVariant(r.pxid) : QVariant();
    case kBjsjColumn:
        return r.bjsj;
    case kPathColumn:
        return r.strpath;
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
    default:
        return {};
    }
}

Qt::ItemFlags AlarmList::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ------------------------------------------------------------ the listing

void AlarmList::closeList() {
    beginResetModel();
    m_db.qlistbj.close();
    m_open = false;
    m_records.clear();
    m_rowOfIid.clear();
    endResetModel();
    setCurrentRow(-1);
}

void AlarmList::takeRows(const std::vector<store::AlarmRow>& rows) {
    std::vector<Record> records;
    records.reserve(rows.size());
    QHash<int, int> rowOfIid;
    rowOfIid.reserve(static_cast<qsizetype>(rows.size()));
    for (const store::AlarmRow& row : rows) {
        Record r;
        r.iid = row.iid;
        r.pxid = row.pxid.value_or(0);
        r.bjsj = shownTime(row.bjsj);
        r.strpath = row.strpath;
        rowOfIid.insert(r.iid, static_cast<int>(records.size()));
        records.push_back(std::move(r));
    }

    beginResetModel();
    m_records = std::move(records);
    m_rowOfIid = std::move(rowOfIid);
    m_open = true;
    endResetModel();
    // An opened listing stands on its first row.
    m_current = -1;
    setCurrentRow(m_records.empty() ? -1 : 0);
}

void AlarmList::openListing(const QDate& from, const QDate& to) {
    closeList();
    takeRows(store::openAlarmListing(m_db, from, to));
}

void AlarmList::reopenListing(const QDate& from, const QDate& to) {
    const int current = m_current;
    const std::vector<store::AlarmRow> rows = store::openAlarmListing(m_db, from, to);
    // Usually the same rows with their new numbers: only the numbers change
    // in place. Any other difference makes it a new listing.
    bool same = rows.size() == m_records.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].iid == m_records[i].iid;
    if (!same) {
        takeRows(rows);
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        m_records[i].pxid = rows[i].pxid.value_or(0);
    if (count() > 0)
        Q_EMIT dataChanged(index(0, kPxidColumn), index(count() - 1, kPxidColumn));
    // The listing stands on its first row again.
    m_current = current;
    setCurrentRow(count() > 0 ? 0 : -1);
}

void AlarmList::openEverything() {
    closeList();
    takeRows(store::openAllAlarms(m_db));
}

void AlarmList::setCurrentRow(int row) {
    if (row < -1 || row >= count())
        return;
    if (row >= 0)
        m_db.qlistbj.moveTo(row);
    if (row == m_current)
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
        openListing(from, today);
        // Numbers that were already right need no second reading.
        if (RenumberAlarms() > 0)
            reopenListing(from, today);
        Q_EMIT dateRangeShown(dateText(from), dateText(today));
        LoadAlarmThumbnails();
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
        openListing(from, to);
        if (count() == 0) {
            m_messages.show(kNothingFound);
            return;
        }
        const int written = RenumberAlarms();
        setProgress(0, count());
        if (written > 0)
            reopenListing(from, to);
        LoadAlarmThumbnails();
    });
}

void AlarmList::DeleteAllAlarms() {
    if (!m_messages.askYesNo(kDeleteQuestion, kDeleteTitle))
        return;
    runGuarded(QStringLiteral("DeleteAllAlarms"), m_errors, [this] {
        if (!m_open)
            throw std::runtime_error(
                "the alarm list is not open (the last query failed); nothing was deleted");
        m_loader->cancel();
        QStringList failed;
        for (const Record& r : m_records) {
            if (isRegularFile(r.strpath) && !QFile::remove(r.strpath))
                failed << r.strpath;
        }
        store::deleteAllAlarms(m_db);
        openEverything();
        m_thumbnails.clear();
        setProgress(0, 0);
        if (!failed.isEmpty())
            m_errors.report(QStringLiteral("DeleteAllAlarms"),
                            QStringLiteral("%1 snapshot file(s) could not be deleted: %2")
                                .arg(failed.size())
                                .arg(failed.join(QStringLiteral(", "))));
    });
}

int AlarmList::RenumberAlarms() {
    std::vector<store::AlarmNumbering> rows;
    rows.reserve(m_records.size());
    for (const Record& r : m_records)
        rows.push_back({r.iid, r.pxid});
    const int total = count();
    setProgress(0, total);
    int done = 0;
    return store::renumberAlarms(m_db, rows, [&] { setProgress(++done, total); });
}

void AlarmList::LoadAlarmThumbnails() {
    m_loader->cancel();
    std::vector<ThumbnailModel::Item> items;
    std::vector<ThumbnailLoader::Job> jobs;
    for (const Record& r : m_records) {
        // Only regular files: a pipe or a device under a snapshot's name is
        // never opened.
        if (!isRegularFile(r.strpath))
            continue;
        jobs.push_back({static_cast<int>(items.size()), r.strpath});
        items.push_back({r.iid, kCaptionPrefix + r.bjsj});
    }
    m_thumbnails.assign(items);
    setProgress(0, count());
    setCurrentRow(count() > 0 ? 0 : -1);
    if (m_thumbnails.count() > 0)
        Q_EMIT thumbnailSelectionRequested(0);
    m_loader->load(std::move(jobs));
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
    if (!m_open || m_records.empty())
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
