/*
 * Turns waiting alarm rows into one mailed zip archive per send. Each timer tick goes through
 * mailWaitingSnapshots, which may call SendAlarmMail. SendAlarmMail stages and zips the pictures
 * and hands the mail to the transport. onSent closes the send and either marks the rows or records
 * a failure. m_sending, m_batch and m_archive carry one send from SendAlarmMail to onSent.
 * m_failures, m_nextAttempt and m_failedKey carry the retry wait across ticks.
 */
#include "alarmmail/MailDispatcher.h"

#include "alarmmail/AlarmMailConfig.h"
#include "alarmmail/MailAddress.h"
#include "platform/core/Clock.h"
#include "platform/core/DateTexts.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/filesystem/Folders.h"
#include "platform/mail/MailTransport.h"
#include "platform/zip/ZipWriter.h"
#include "store/Alarms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString MailDispatcher::kSubjectPrefix = QStringLiteral("报警数据发送时间：");
const QString MailDispatcher::kBodyLine = QStringLiteral("报警数据发送记录图片，请下载附件");

namespace {
const QString kWhere = QStringLiteral("SendAlarmMail");

QString shown(QString text) {
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}
} // namespace

MailDispatcher::MailDispatcher(Tdbhouse& db, MailTransport& transport,
                               const AlarmMailConfig& config, const Clock& clock,
                               ErrorReport& errors, QString programFolder, QObject* parent)
    : QObject(parent), m_db(db), m_transport(transport), m_config(config), m_clock(clock),
      m_errors(errors), m_programFolder(std::move(programFolder)) {
    // Every sent signal of the transport arrives here; onSent drops those that come while
    // m_sending is false.
    connect(&m_transport, &MailTransport::sent, this, &MailDispatcher::onSent);
}

void MailDispatcher::mailWaitingSnapshots() {
    if (m_sending)
        return;
    if (!m_unmarked.isEmpty()) {
        // Mailed rows that could not be written: write them before anything
        // else, or the same batch would be mailed again.
        store::markAlarmsMailed(m_db, m_unmarked);
        m_unmarked.clear();
    }
    // The wait holds only while accountKey is unchanged, so a corrected password or address lets
    // the very next tick try again.
    if (m_nextAttempt.isValid() && m_clock.now() < m_nextAttempt && accountKey() == m_failedKey)
        return;
    const int count = store::countUnsentAlarms(m_db);
    if (count > 0 && m_config.strqyemail() == QLatin1String("1") && !m_config.stremail().isEmpty())
        SendAlarmMail();
}

void MailDispatcher::SendAlarmMail() {
    const QString to = mailboxOf(m_config.stremail());
    // Checked on the raw setting, so line breaks that mailboxOf keeps are still seen; only the
    // trimmed form goes into the mail.
    const QString problem = mailboxProblem(m_config.stremail());
    if (!problem.isEmpty()) {
        // Reports once per distinct bad text; the clear below lets the same bad text be reported
        // again after a good one.
        if (m_reportedAddress != m_config.stremail()) {
            m_reportedAddress = m_config.stremail();
            m_errors.report(kWhere, QStringLiteral("the alarm mail address \"%1\" is not used: %2")
                                        .arg(shown(m_config.stremail()), problem));
        }
        return;
    }
    m_reportedAddress.clear();

    const QString staging = m_programFolder + QStringLiteral("bjjpg");
    const QString archives = m_programFolder + QStringLiteral("zipfile");
    makeFolder(staging);
    makeFolder(archives);

    const std::vector<store::AlarmRow> rows = store::oldestUnsentAlarms(m_db);
    if (rows.empty())
        return;
    QList<int> iids;
    for (const store::AlarmRow& row : rows)
        iids.append(row.iid);

    // The staging folder holds this batch and nothing else.
    QDir(staging).removeRecursively();
    // Only this makeFolder result is checked, because the staging folder was just removed above.
    if (!makeFolder(staging))
        return failed(QStringLiteral("cannot make the folder %1").arg(staging));
    int copied = 0;
    for (const store::AlarmRow& row : rows) {
        const QFileInfo source(row.strpath);
        // A skipped row stays in iids, so it is marked together with the rest of the batch.
        if (!source.isFile())
            continue; // the picture is gone (deleted on the alarm page, or by hand)
        const QString target = staging + QLatin1Char('/') + source.fileName();
        // QFile::copy does not overwrite an existing file, so any file with the same name is
        // removed first.
        QFile::remove(target);
        if (!QFile::copy(row.strpath, target)) {
            QDir(staging).removeRecursively();
            return failed(QStringLiteral("cannot copy %1 into %2").arg(row.strpath, staging));
        }
        ++copied;
    }

    const QDateTime now = m_clock.now();
    const QString archive =
        archives + QLatin1Char('/') + now.toString(QStringLiteral("MMddHHmmss")) + ".zip";
    int zipped = 0;
    if (copied > 0) {
        try {
            // A result of 0 is treated as nothing to mail; a ZipError leaves the rows waiting and
            // starts the retry wait.
            zipped = ZipWriter::zipFolder(archive, staging, QStringLiteral("*.jpg"), true);
        } catch (const ZipError& e) {
            QDir(staging).removeRecursively();
            return failed(QString::fromUtf8(e.what()));
        }
    }
    QDir(staging).removeRecursively();

    // Also reached when every picture was gone, since zipFolder is then not called and zipped
    // stays 0.
    if (zipped == 0) {
        // Nothing of the batch is left to mail; it leaves the queue.
        store::markAlarmsMailed(m_db, iids);
        return;
    }

    const SmtpAccount account = m_config.account();
    MailMessage message;
    message.fromAddress = account.from;
    message.fromName = account.user;
    message.to = to;
    message.subject = kSubjectPrefix + dateTimeText(now);
    message.body = QStringList{kBodyLine};
    message.attachmentPath = archive;
    message.date = now;

    // The batch and archive are stored and m_sending set before send, so onSent finds them
    // whenever the signal comes.
    m_batch = iids;
    m_archive = archive;
    m_sending = true;
    if (!m_transport.send(account, message)) {
        m_sending = false;
        QFile::remove(archive);
        return failed(QStringLiteral("the mail transport is busy with another mail"));
    }
}

void MailDispatcher::onSent(bool accepted, const QString& detail) {
    if (!m_sending)
        return; // not ours
    m_sending = false;
    // The fields are emptied before the rows are marked, so the next send starts from clean state
    // even if marking fails.
    const QList<int> batch = std::exchange(m_batch, {});
    const QString archive = std::exchange(m_archive, {});
    if (accepted) {
        m_failures = 0;
        m_nextAttempt = QDateTime();
        m_failedKey.clear();
        markMailed(batch);
    } else {
        // An archive that was not mailed is no record of anything.
        QFile::remove(archive);
        failed(QStringLiteral("alarm mail to %1 not sent: %2")
                   .arg(mailboxOf(m_config.stremail()), detail));
    }
    // Emitted only after the rows were marked or the failure recorded.
    Q_EMIT sendFinished(accepted, detail);
}

void MailDispatcher::markMailed(const QList<int>& iids) {
    // When runGuarded returns false, the rows are kept in m_unmarked; the next tick writes them
    // before looking for work.
    if (!runGuarded(kWhere, m_errors, [this, &iids] { store::markAlarmsMailed(m_db, iids); }))
        m_unmarked += iids;
}

void MailDispatcher::failed(const QString& why) {
    m_errors.report(kWhere, why);
    ++m_failures;
    // Failures 1, 2, 3 give 3, 6 and 12 s; the 8th gives 3<<7 = 384, capped to 300. Capping the
    // shift at 10 keeps 3<<shift from growing without bound.
    const int shift = std::min(m_failures - 1, 10);
    const int secs = std::min(kFirstRetrySecs << shift, kLongestRetrySecs);
    m_nextAttempt = m_clock.now().addSecs(secs);
    m_failedKey = accountKey();
}

QString MailDispatcher::accountKey() const {
    const SmtpAccount a = m_config.account();
    // The 0x1f separator keeps fields from running together: user "a" with password "bc" and user
    // "ab" with password "c" give different keys.
    return QStringList{a.host,
                       QString::number(a.port),
                       a.user,
                       a.password,
                       a.from,
                       QString::number(static_cast<int>(a.security)),
                       m_config.stremail()}
        .join(QChar(0x1f));
}
