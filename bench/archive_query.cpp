// archive_query: the recording query of the playback page with a long
// history, beside the bare SQLite statement.
//
// A copy of the build's empty database gets 100 000 finished recordings
// (33 a day, about eight years); the files of one month exist. Measured side
// by side in one run, each the median of several runs:
//
//   bare      the date listing run through the SQLite C library, reading
//             every row's path
//   archive   RecordingArchive::QueryRecordings on the real playback page:
//             the statement through the data module, the file checks and
//             the play list filled (path list and grid)
//
// It prints both times, their ratio and the query plans, and the same for
// the housekeeping's "top 5" statement with and without the index on wjid.
// Run: build/bench/archive_query  (the offscreen platform is used unless
// QT_QPA_PLATFORM names another).

#include "archive/FolderOpener.h"
#include "archive/RecordingArchive.h"
#include "platform/core/Clock.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/MessageService.h"
#include "player/FileListGrid.h"
#include "player/PlayListModel.h"
#include "player/PlayerPanel.h"
#include "settings/TGlobal.h"
#include "shell/PlaybackPage.h"
#include "store/JetSql.h"
#include "store/Recordings.h"
#include "store/Statements.h"
#include "store/Tdbhouse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

// At 33 a day the 100 000 rows cover 3 031 days from kFirstDay, with 3 030 full days and 10 rows
// on the last. The listed January 2020 starts 730 days in, so fill writes rows 24 090 to 25 112
// for it: 31 days of 33, or 1 023 rows.
constexpr int kRows = 100000;
constexpr int kPerDay = 33;
constexpr int kRuns = 15;
const QDate kFirstDay(2018, 1, 1);

// Hands out the same moment on every call, so whatever the archive reads from the clock stays the
// same across the timed runs.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime t) : m_t(std::move(t)) {}
    QDateTime now() const override { return m_t; }

private:
    QDateTime m_t;
};

class SilentMessages final : public MessageService {
public:
    void show(const QString&, Icon, const QString&) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
};

// Reports success without opening anything, so no folder window appears while the benchmark runs.
class NoFolders final : public FolderOpener {
public:
    bool openFolder(const QString&) override { return true; }
};

// Runs the work kRuns times and returns the middle time of the sorted list. With 15 runs that is
// ms[7], so a few slow runs on a busy machine do not move the figure.
double medianMs(const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

QString recordingPath(const QString& folder, int n) {
    // Pads n to six digits; for example n = 42 gives folder + "/000042.avi". The largest n, 99
    // 999, still fits in six digits.
    return folder + QStringLiteral("/%1.avi").arg(n, 6, 10, QLatin1Char('0'));
}

// Writes every row inside one transaction and stops at the first insert or file that fails,
// returning false. An empty file is created only for rows whose day falls between monthStart and
// monthEnd.
bool fill(QSqlDatabase& db, const QString& folder, const QDate& monthStart, const QDate& monthEnd) {
    QSqlQuery q(db);
    db.transaction();
    // The recorder's statement, prepared once for the whole history.
    q.prepare(QString::fromLatin1(kInsertAvib));
    for (int n = 0; n < kRows; ++n) {
        const QDate day = kFirstDay.addDays(n / kPerDay);
        // The day's 33 slots lie 2 600 s apart, so the last one, 32 × 2 600 = 83 200 s, is
        // 23:06:40 and stays on the same day.
        const QDateTime sj(day, QTime(0, 0).addSecs((n % kPerDay) * 2600));
        const QString path = recordingPath(folder, n);
        q.bindValue(QStringLiteral(":sj"), sj.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.bindValue(QStringLiteral(":drq"), day.toString(QStringLiteral("yyyy-MM-dd")));
        // The name is the start time followed by ".avi"; row 0, for example, gets
        // "180101000000.avi".
        q.bindValue(QStringLiteral(":wjmc"),
                    sj.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".avi"));
        q.bindValue(QStringLiteral(":strpath"), path);
        // Every row gets wjid 1, the same value bareListing binds and printPlan puts into the
        // plans.
        q.bindValue(QStringLiteral(":wjid"), 1);
        if (!q.exec())
            return false;
        if (day >= monthStart && day <= monthEnd) {
            // Opening the file for writing creates it empty, and it is closed when f leaves scope;
            // only whether the file exists matters here.
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return db.commit();
}

// The date listing through the SQLite C library, every path read.
int bareListing(sqlite3* db, const QString& from, const QString& to) {
    const QByteArray sql = toSqlite(QString::fromLatin1(kSelectAvibByDate)).toUtf8();
    sqlite3_stmt* st = nullptr;
    // A return of -1 means the statement could not be prepared; a real listing never gives a
    // negative count.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    const QByteArray f = from.toUtf8(), t = to.toUtf8();
    sqlite3_bind_int(st, sqlite3_bind_parameter_index(st, ":wjid"), 1);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text before the call returns.
    sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":rq0"), f.constData(), -1,
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":rq1"), t.constData(), -1,
                      SQLITE_TRANSIENT);
    int rows = 0;
    std::size_t bytes = 0;
    // Reading the byte count of each row's path makes SQLite actually fetch that column for every
    // row, as the page does.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int column = 4; // strpath
        bytes += std::size_t(sqlite3_column_bytes(st, column));
        ++rows;
    }
    sqlite3_finalize(st);
    // When no path bytes were read, it reports 0 rows, and the exit code at the end of main then
    // fails.
    return bytes > 0 ? rows : 0;
}

void printPlan(QSqlDatabase& db, const char* statement) {
    QString sql = toSqlite(QString::fromLatin1(statement));
    // EXPLAIN QUERY PLAN is run through exec with no bound values, so literal values replace the
    // named parameters. Column 3 of each plan row holds the plan's text.
    sql.replace(QStringLiteral(":wjid"), QStringLiteral("1"))
        .replace(QStringLiteral(":rq0"), QStringLiteral("'2020-01-01'"))
        .replace(QStringLiteral(":rq1"), QStringLiteral("'2020-01-31'"));
    QSqlQuery q(db);
    q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    std::printf("  %s\n", statement);
    while (q.next())
        std::printf("    %s\n", qPrintable(q.value(3).toString()));
}

double top5Ms(Tdbhouse& db) {
    return medianMs([&db] { store::fiveOldestFinishedRecordings(db); });
}

} // namespace

int main(int argc, char** argv) {
    // A platform already named in QT_QPA_PLATFORM is kept; otherwise the page runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString programFolder = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkdir(QStringLiteral("dat"));
    QDir(dir.path()).mkdir(QStringLiteral("avi"));
    if (!QFile::copy(QStringLiteral(KELVOR_DB_FILE), Tdbhouse::databasePath(programFolder))) {
        std::fprintf(stderr, "archive_query: cannot copy %s\n", KELVOR_DB_FILE);
        return 1;
    }
    Tdbhouse dbhouse;
    if (!dbhouse.open(programFolder)) {
        std::fprintf(stderr, "archive_query: %s\n", qPrintable(dbhouse.lastError()));
        return 1;
    }
    const QDate monthStart(2020, 1, 1);
    const QDate monthEnd(2020, 1, 31);
    if (!fill(dbhouse.adoacccon, programFolder + QStringLiteral("avi"), monthStart, monthEnd)) {
        std::fprintf(stderr, "archive_query: cannot fill the database\n");
        return 1;
    }

    FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(12, 0)));
    ErrorReport errors(clock);
    SilentMessages messages;
    NoFolders folders;
    TGlobal global(programFolder + QStringLiteral("kelvor"));
    global.strzxylj = programFolder + QStringLiteral("avi");
    PlayListModel list;
    PlaybackPage page;
    // Connecting the grid to the list lets QueryRecordings fill both, as it would on the real
    // page.
    page.playerPanel->sglist->setPlayList(&list);
    page.dateFrom->setText(monthStart.toString(QStringLiteral("yyyy-MM-dd")));
    page.dateTo->setText(monthEnd.toString(QStringLiteral("yyyy-MM-dd")));
    RecordingArchive archive(global, dbhouse, clock, messages, errors, folders, page, list);
    // The indexes exist before any timing, so the listing and the first "top 5" figure are
    // measured with them.
    archive.ensureIndexes();

    sqlite3* bare = nullptr;
    // A second, read-only connection to the same file gives the bare statement no help from the
    // data module.
    if (sqlite3_open_v2(qPrintable(Tdbhouse::databasePath(programFolder)), &bare,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "archive_query: sqlite3_open failed\n");
        return 1;
    }
    const QString from = page.dateFrom->text();
    const QString to = page.dateTo->text();
    int bareRows = 0;
    // The lambda overwrites bareRows on each run, so the count printed is the one from the last
    // run.
    const double bareMs = medianMs([&] { bareRows = bareListing(bare, from, to); });
    const double archiveMs = medianMs([&] { archive.QueryRecordings(); });
    // Read after the last timed run, so it reflects the final refill of the list.
    const int listed = list.count();

    std::printf("archive_query: %d recordings, a month listed (%d rows, %d in the play list)\n",
                kRows, bareRows, listed);
    std::printf("  bare SQLite statement     %8.2f ms\n", bareMs);
    std::printf("  QueryRecordings + list    %8.2f ms   (target < 200 ms)\n", archiveMs);
    std::printf("  ratio archive / bare      %8.1f\n", archiveMs / bareMs);

    std::printf("query plans:\n");
    printPlan(dbhouse.adoacccon, kSelectAvibByDate);
    printPlan(dbhouse.adoacccon, kSelectTop5Avib);
    const double withIndex = top5Ms(dbhouse);
    // Must come after withIndex has been measured. The plan is then printed again and timed again
    // without the index.
    QSqlQuery(dbhouse.adoacccon).exec(QStringLiteral("DROP INDEX avib_wjid"));
    printPlan(dbhouse.adoacccon, kSelectTop5Avib);
    const double withoutIndex = top5Ms(dbhouse);
    std::printf("top 5 oldest finished: %.3f ms with the index on wjid, %.3f ms without"
                " (ratio %.1f)\n",
                withIndex, withoutIndex, withoutIndex / withIndex);
    sqlite3_close(bare);
    // Succeeds only when the play list holds as many rows as the bare statement returned and that
    // number is not zero.
    return listed == bareRows && listed > 0 ? 0 : 1;
}
