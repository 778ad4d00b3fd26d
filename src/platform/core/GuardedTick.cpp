/*
 * Wraps timer ticks and other work so that any exception becomes an ErrorReport entry and never
 * escapes.
 */
#include "platform/core/GuardedTick.h"

#include "platform/core/ErrorReport.h"

#include <QTimer>
#include <exception>

bool runGuarded(const QString& name, ErrorReport& report, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        report.report(name, QString::fromUtf8(e.what()));
    } catch (...) {
        report.report(name, QStringLiteral("unknown error"));
    }
    return false;
}

void runGuardedTick(QTimer& timer, const QString& name, ErrorReport& report,
                    const std::function<void()>& work) {
    // The timer starts again even when the work threw, because runGuarded catches everything.
    // Stopping first makes the next interval count from the end of the work.
    timer.stop();
    runGuarded(name, report, work);
    timer.start();
}

void connectGuardedTick(QTimer& timer, const QString& name, ErrorReport& report,
                        std::function<void()> work) {
    // With the timer as context, the connection ends when the timer is destroyed. The report is
    // captured by reference, so it must outlive the timer.
    QObject::connect(&timer, &QTimer::timeout, &timer,
                     [&timer, name, &report, work = std::move(work)] {
                         runGuardedTick(timer, name, report, work);
                     });
}
