#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class ArchivePlayerPort;
class ArchiveViewPort;
class Clock;
class ErrorReport;
class FolderOpener;
class MessageService;
class PlayListModel;
class TGlobal;
class Tdbhouse;

// The recording archive of the playback page: lists the finished
// recordings (avib rows with wjid 1) of the page's date range whose files
// exist in the play list, deletes the selected or all listed recordings,
// empties the archive on every opening of the page while saving video is
// off (`strsfbcsp` "0"), and opens the recording folder `strzxylj` in the
// file manager.
//
// The archive lists into and removes from the play list (PlayListModel);
// the page (ArchiveViewPort) holds the date fields and the grid's
// selection; the player (ArchivePlayerPort, optional) is told about every
// removed entry so that its current entry stays the same file, and a file
// it has open is closed before that file is deleted. The delete-confirmation dialog is a
// function: it returns nullopt for Cancel, else whether "同时删除磁盘文件"
// was ticked.
//
// Errors: the query and the page opening end silently on any error (an
// unreadable date lists nothing). Files that cannot be deleted are named in
// one information box after the run. An error of the delete statement of
// the delete-all button reaches the error report.
//
// The recording being written (wjid 0) is never listed, and its file is
// never deleted, also when a finished row names the same file (it is then
// reported like a file that cannot be deleted). User-interface thread only; everything passed in
// must outlive the archive.
class RecordingArchive {
public:
    using ConfirmDelete = std::function<std::optional<bool>()>;

    RecordingArchive(TGlobal& global, Tdbhouse& db, const Clock& clock, MessageService& messages,
                     ErrorReport& errors, FolderOpener& folders, ArchiveViewPort& view,
                     PlayListModel& list);

    void setPlayer(ArchivePlayerPort* player) { m_player = player; }
    void setConfirmDelete(ConfirmDelete confirm) { m_confirm = std::move(confirm); }

    // Operations.
    // Replaces the play list's content with the finished recordings of the
    // date range whose files exist, oldest first. An empty date field is
    // first filled with its default (today minus 30 days, today).
    void QueryRecordings();
    // Removes the marked entries from the play list, last first; files and
    // rows stay.
    void RemoveMarkedEntries();
    // Asks, takes the grid's selected rows and the confirmation dialog, then
    // removes those entries from the bottom row up, deleting their files
    // (and the rows of the files deleted) when the dialog's box was ticked.
    // Throws DbError when the rows cannot be deleted.
    void DeleteSelectedRecordings();
    // Deletes the files of the marked entries and removes them, then deletes
    // the rows of the recordings whose files were deleted, and no other:
    // a recording outside the range, or whose file could not be deleted,
    // keeps its row, so the archive still finds it and the housekeeping
    // still deletes it. Throws DbError when the rows cannot be deleted.
    void DeleteListedRecordings();
    void OpenRecordingFolder();

    // What the page's controls and the page change run.
    // The playback page became the active page: the query, then the purge
    // when saving video is off; errors are ignored.
    void pageOpened();
    void query();          // "查询"
    void deleteSelected(); // "删除视频文件"
    void deleteAll();      // "删除全部视频文件"
    void openFolder();     // "打开视频所在目录"

    // Makes the listing's indexes in an older database; true once done.
    bool ensureIndexes();

    // The box for files that could not be deleted; `failed` holds each path
    // followed by a carriage return.
    static QString failureText(const QString& failed);
    static constexpr int kDefaultRangeDays = 30;

private:
    void fillEmptyDateFields();
    // Removes entry k and keeps the player's current entry on its file.
    void removeEntry(int k);
    // Closes the player's file when it is entry k's, then deletes the file;
    // a failure adds the path to `failed` and returns false.
    bool deleteEntryFile(int k, QString& failed);
    void showFailures(const QString& failed);
    // Deletes the rows of avib of these deleted files, in one transaction.
    void deleteRowsOfFiles(const QStringList& paths);
    QSet<QString> writingPaths();

    TGlobal& m_global;
    Tdbhouse& m_db;
    const Clock& m_clock;
    MessageService& m_messages;
    ErrorReport& m_errors;
    FolderOpener& m_folders;
    ArchiveViewPort& m_view;
    PlayListModel& m_list;
    ArchivePlayerPort* m_player = nullptr;
    ConfirmDelete m_confirm;
    // The files of the recordings being written, read before each deletion.
    QSet<QString> m_writing;
    QHash<QString, int> m_rowOfPath; // the iid of each file the last query listed
    bool m_indexesReady = false;
};
