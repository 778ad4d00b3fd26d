/*
 * Starts an Xvfb server with one small 320x240 screen and no TCP listener, reads its display
 * number from standard output, and stops it on destruction; display() stays empty if startup or
 * that read failed.
 */
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// Xvfb on a free display; it tells its number through -displayfd.
class Xvfb {
public:
    Xvfb() {
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("320x240x24")});
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        // Polls in 200 ms steps until a whole line arrives, giving up after 20 seconds or if Xvfb
        // exits.
        while (!out.contains('\n') && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        // For example, output "99\n" becomes ":99".
        if (out.contains('\n'))
            m_display = ":" + out.trimmed();
    }
    ~Xvfb() {
        // Asks it to end first and kills it after 5 seconds; the last wait lets a killed process
        // finish.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};
