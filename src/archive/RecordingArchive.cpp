#include "archive/RecordingArchive.h"

#include "archive/ArchiveIndexes.h"
#include "archive/ArchivePlayerPort.h"
#include "archive/ArchiveViewPort.h"
#include "archive/FileRemoval.h"
#include "archive/FolderOpener.h"
#include "archive/RecordingsInProgress.h"
#include "platform/core/Clock.h"
#include "platform/core/DateTexts.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/MessageService.h"
#include "player/PlayList.h"
#include "player/PlayListModel.h"
#include "settings/TGlobal.h"
#include "store/DbQuery.h"
#include "store/Recordings.h"
#include "store/Tdbhouse.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString kAskTitle = QStringLiteral("询问");
const QString kAskDeleteOne = QStringLiteral("您确定要删除这个视频文件吗");
const QString kAskDeleteAll = QStringLiteral("您确定要删除所有视频文件吗");

// A date field's text as a date; an unreadable text ends the operation.
QDate dateOf(const QString& text) {
    const QDate d = parseDateText(text);
    if (!d.isValid())
        throw DbError(QStringLiteral("not a date: ") + text);
    return d;
}

} // namespace

RecordingArchive::RecordingArchive(TGlobal& global, Tdbhouse& db, const Clock& clock,
                                   MessageService& messages, ErrorReport& errors,
                                   FolderOpener& folders, ArchiveViewPort& view,
                                   PlayListModel& list)
    : m_global(global), m_db(db), m_clock(clock), m_messages(messages), m_errors(errors),
      m_folders(folders), m_view(view), m_list(list) {}

QString RecordingArchive::failureText(const QString& failed) {
    return QStringLiteral("不能删除文件：\r\r") + failed + QStringLiteral("\r") +
           QStringLiteral("  或文件不存在,正在播放的播完即删除！");
}

bool RecordingArchive::ensureIndexes() {
    if (!m_indexesReady)
        m_indexesReady = ensureArchiveIndexes(m_db.adoacccon);
    return m_indexesReady;
}

void RecordingArchive::fillEmptyDateFields() {
    const QDate today = m_clock.now().date();
    if (m_view.dateFromText().isEmpty())
        m_view.setDateFromText(dateText(today.addDays(-kDefaultRangeDays)));
    if (m_view.dateToText().isEmpty())
        m_view.setDateToText(dateText(today));
}

void RecordingArchive::QueryRecordings() {
    try {
        fillEmptyDateFields();
        m_list.markAll();
        RemoveMarkedEntries();
        m_rowOfPath.clear();
        ensureIndexes();

        for (const store::RecordingRow& row :
             store::finishedRecordingsBetween(m_db, dateOf(m_view.dateFromText()),
                                              dateOf(m_view.dateToText()), m_view.cameraFilter())) {
            // Only regular files: the player never opens anything else.
            if (QFileInfo(row.strpath).isFile()) {
                const int entry = m_list.AddPlayFile(row.strpath);
                m_list.setCell(entry, PlayListModel::kCameraColumn, row.sxt);
                m_rowOfPath.insert(row.strpath, row.iid);
            }
        }
    } catch (...) {
        // The list keeps what was added so far.
    }
}

void RecordingArchive::RemoveMarkedEntries() {
    if (m_list.isEmpty() || m_list.markedIndexes().isEmpty())
        return;
    for (int k = m_list.count() - 1; k >= 0; --k) {
        if (m_list.isMarked(k))
            removeEntry(k);
    }
}

void RecordingArchive::removeEntry(int k) {
    m_list.RemoveEntry(k);
    if (m_player)
        m_player->setCurrentIndex(PlayList::indexAfterRemoval(m_player->currentIndex(), k));
}

bool RecordingArchive::deleteEntryFile(int k, QString& failed) {
    const QString path = m_list.EntryPath(k);
    // The file of the recording being written is never deleted.
    if (m_writing.contains(path)) {
        failed += path + QLatin1Char('\r');
        return false;
    }
    // A file the player has open is closed first, so that it is not left
    // playing from a file that is gone.
    if (m_player && m_player->fileOpen() && m_player->currentIndex() == k)
        m_player->closeFile();
    ClearFileAttributes(path);
    if (!deleteFile(path)) {
        failed += path + QLatin1Char('\r');
        return false;
    }
    return true;
}

QSet<QString> RecordingArchive::writingPaths() {
    try {
        return pathsBeingWritten(m_db);
    } catch (const DbError&) {
        // Without the database nothing is known to be recording into the
        // listed files; deleting them still works.
        return {};
    }
}

void RecordingArchive::showFailures(const QString& failed) {
    if (!failed.isEmpty())
        m_messages.show(failureText(failed), MessageService::Icon::Information);
}

void RecordingArchive::DeleteSelectedRecordings() {
    if (m_list.isEmpty())
        return;
    if (!m_messages.askYesNo(kAskDeleteOne, kAskTitle))
        return;
    auto [top, bottom] = m_view.selectedRows();
    if (!m_confirm)
        return;
    const std::optional<bool> withFiles = m_confirm();
    if (!withFiles)
        return;
    // Rows past the last entry (the blank row of an empty list) hold no
    // entry.
    top = std::max(top, 1);
    bottom = std::min(bottom, m_list.count());
    m_writing = *withFiles ? writingPaths() : QSet<QString>();
    QString failed;
    QStringList deleted;
    for (int row = bottom; row >= top; --row) {
        const int k = row - 1;
        const QString path = m_list.EntryPath(k);
        if (*withFiles && deleteEntryFile(k, failed))
            deleted << path;
        removeEntry(k);
    }
    try {
        deleteRowsOfFiles(deleted);
    } catch (...) {
        showFailures(failed);
        throw;
    }
    showFailures(failed);
}

void RecordingArchive::deleteRowsOfFiles(const QStringList& paths) {
    std::vector<int> rows;  // as the query listed them
    QStringList otherFiles; // files the query did not list (dropped ones)
    for (const QString& path : paths) {
        if (const auto row = m_rowOfPath.constFind(path); row != m_rowOfPath.cend())
            rows.push_back(*row);
        else
            otherFiles << path;
        m_rowOfPath.remove(path);
    }
    store::deleteRecordings(m_db, rows);
    // A recording's file dropped on the window has its row too.
    for (const QString& path : std::as_const(otherFiles))
        store::deleteRecordingsAt(m_db, path);
}

void RecordingArchive::DeleteListedRecordings() {
    if (m_list.isEmpty() || m_list.markedIndexes().isEmpty())
        return;
    m_writing = writingPaths();
    QString failed;
    std::vector<int> rows;  // of the files deleted, as the query listed them
    QStringList otherFiles; // deleted files the query did not list (dropped ones)
    for (int k = m_list.count() - 1; k >= 0; --k) {
        if (!m_list.isMarked(k))
            continue;
        const QString path = m_list.EntryPath(k);
        if (deleteEntryFile(k, failed)) {
            if (const auto row = m_rowOfPath.constFind(path); row != m_rowOfPath.cend())
                rows.push_back(*row);
            else
                otherFiles << path;
            m_rowOfPath.remove(path);
        }
        removeEntry(k);
    }
    try {
        store::deleteRecordings(m_db, rows);
        // A recording's file dropped on the window has its row too.
        for (const QString& path : std::as_const(otherFiles))
            store::deleteRecordingsAt(m_db, path);
    } catch (...) {
        // The files that failed are still named before the error goes on.
        showFailures(failed);
        throw;
    }
    showFailures(failed);
}

void RecordingArchive::OpenRecordingFolder() {
    m_folders.openFolder(m_global.strzxylj);
}

void RecordingArchive::pageOpened() {
    // The cameras the recordings name, to limit the query to one.
    try {
        m_view.setCameraChoices(store::recordingCameras(m_db));
    } catch (const DbError&) {
        // Without the database there is nothing to list anyway.
    }
    QueryRecordings();
    try {
        if (m_global.strsfbcsp == QLatin1String("0")) {
            m_list.markAll();
            DeleteListedRecordings();
        }
    } catch (...) {
        // Errors of the page opening are ignored.
    }
}

void RecordingArchive::query() {
    QueryRecordings();
}

void RecordingArchive::deleteSelected() {
    runGuarded(QStringLiteral("DeleteSelectedRecordings"), m_errors,
               [this] { DeleteSelectedRecordings(); });
}

void RecordingArchive::deleteAll() {
    runGuarded(QStringLiteral("DeleteListedRecordings"), m_errors, [this] {
        if (!m_messages.askYesNo(kAskDeleteAll, kAskTitle))
            return;
        m_list.markAll();
        DeleteListedRecordings();
    });
}

void RecordingArchive::openFolder() {
    runGuarded(QStringLiteral("OpenRecordingFolder"), m_errors, [this] { OpenRecordingFolder(); });
}
