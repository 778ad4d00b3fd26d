#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class Clock;
class ErrorReport;
class FreeSpace;
class TGlobal;
class Tdbhouse;

// Keeps the file system of the recording folder `strzxylj` from filling up,
// with two timers that run from start to end:
//
//   typdel (10 minutes): at 2 GB free or less (rounded to one decimal, a half
//     to the even neighbour) the live page is shown, the 5 oldest finished
//     recordings go, files and rows, and then the alarm snapshots (files and
//     bjb rows) of the days before the oldest recording left, up to 2000 in
//     one tick; snapshots not yet mailed stay while mailing is on
//     (`strqyemail` "1").
//   tdelsj (3 minutes): at 3 GB free or less (rounded to four decimals) the
//     files of the 2 oldest finished recordings go; their rows stay.
//
// A folder whose free space cannot be measured is never taken for a full
// one: nothing is deleted then. The recording being written (wjid 0) is
// never touched, nor its file when a finished row names the same file. A file that cannot be
// deleted keeps its row, so the next tick tries again; each tick with such failures adds one line
// to the error report, naming how many files failed. Every tick is guarded: an error goes to the
// error report and the timer runs again.
//
// User-interface thread only; everything passed in must outlive it.
class Housekeeping final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTypdelInterval = 600000;
    static constexpr int kTdelsjInterval = 180000;

    Housekeeping(TGlobal& global, Tdbhouse& db, const FreeSpace& space, const Clock& clock,
                 ErrorReport& errors, QObject* parent = nullptr);

    // Shows the live-view page "视频监控" when another page is showing.
    void setShowLivePage(std::function<void()> show) { m_showLivePage = std::move(show); }

    // Starts both timers.
    void start();
    void stop();
    QTimer& typdel() { return m_typdel; }
    QTimer& tdelsj() { return m_tdelsj; }

    // The ticks' work (unguarded; the timers guard it).
    void deleteOldestRecordings();
    void deleteOldestRecordingFiles();

    // Free space of the recording folder in GB; nullopt when unmeasurable.
    std::optional<double> freeGB() const;

private:
    struct Failures {
        int count = 0;
        QString first;
        void add(const QString& path);
    };
    // The snapshots of the days before the oldest recording left.
    void purgeOldSnapshots(Failures& failures);
    void ensureIndexes();
    void report(const QString& where, const Failures& failures);

    TGlobal& m_global;
    Tdbhouse& m_db;
    const FreeSpace& m_space;
    const Clock& m_clock;
    ErrorReport& m_errors;
    std::function<void()> m_showLivePage;
    QTimer m_typdel;
    QTimer m_tdelsj;
    bool m_indexesReady = false;
};
