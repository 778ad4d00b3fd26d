#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class ErrorReport;
class Tdbhouse;

// The writes of rows that must not be lost (a recording's row, its end, an
// alarm snapshot's row) when the database cannot take them now: another
// process holds it locked, or its disk is full.
//
// write() runs a write at once. When it fails with a passing DbError (see
// DbQuery.h) the write is kept, the error report says once that rows wait,
// and the kept writes are tried again in the order they came, every
// kRetryMs, until each has gone through. A write that comes while others
// wait is kept behind them without being tried, so the rows keep their
// order (a recording's end never lands before its start). Any other failure
// propagates from write() as before; a kept write that fails so on a later
// try cannot succeed by waiting: it is reported and dropped.
//
// At the end of the run (destruction) the kept writes are tried once more;
// what still fails is left to the start-up repair of the next run (a row
// left open is finished, a recording file without a row gets one).
//
// User-interface thread only, like the data module; each try waits at most
// Tdbhouse::kBusyWaitMs for the database.
class RowWriter final : public QObject {
    Q_OBJECT
public:
    using Write = std::function<void(Tdbhouse&)>;
    static constexpr int kRetryMs = 1000;

    RowWriter(Tdbhouse& db, ErrorReport& errors, QObject* parent = nullptr);
    ~RowWriter() override;

    // `what` names the write in the error report ("insert into avib").
    void write(const QString& what, Write write);
    // Writes kept for a later try.
    int waiting() const { return static_cast<int>(m_waiting.size()); }
    // Tries the kept writes now, in order (the retry timer's work).
    void retry();
    QTimer& retryTimer() { return m_timer; }

private:
    struct Kept {
        QString what;
        Write write;
    };
    // Runs one write; false when it must wait.
    bool attempt(const Kept& kept);

    Tdbhouse& m_db;
    ErrorReport& m_errors;
    std::deque<Kept> m_waiting;
    QTimer m_timer;
};
