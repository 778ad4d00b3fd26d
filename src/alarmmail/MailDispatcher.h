#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class AlarmMailConfig;
class Clock;
class ErrorReport;
class MailTransport;
class Tdbhouse;

// The alarm mail: mails the alarm snapshots that wait in table bjb (sendbz
// "N"), oldest first, up to 20 in one mail, packed in one zip archive, to the
// one address of the settings.
//
// mailWaitingSnapshots() is the work of the main window's 3 s timer. When mailing is on
// (strqyemail "1"), an address is set and rows wait, it runs SendAlarmMail():
// the batch's pictures are copied into the emptied staging folder "bjjpg",
// zipped (bare names, deflate) into "zipfile/MMDDHHMMSS.zip", the staging
// folder is deleted, and the mail (subject "报警数据发送时间：" + date and
// time, one body line, the archive attached) is handed to the transport.
// The send runs on the event loop; a tick while it runs does nothing.
//
// Nothing is lost: the rows of a batch are marked "Y" in one transaction
// only when the server has accepted the mail that carries them. A failed
// send leaves them "N", removes its archive, writes one line to the error
// report naming the server's reply or the time-out, and the same oldest batch
// is tried again after 3 s, then 6, 12, ... at most 300 s while the failures
// go on; a success brings the interval back to 3 s, and so does a change of
// the account or the address. A batch whose pictures are all gone is marked
// "Y" without a mail. An address that is not one mailbox (a line break, two
// addresses) never reaches the transport: its rows stay "N" and the error
// report says why once per address.
//
// Database errors of the tick propagate to the caller's guard; the rest is
// handled here. User-interface thread only. The dispatcher does not own the
// transport, which must not be shared with another sender.
class MailDispatcher final : public QObject {
    Q_OBJECT
public:
    MailDispatcher(Tdbhouse& db, MailTransport& transport, const AlarmMailConfig& config,
                   const Clock& clock, ErrorReport& errors, QString programFolder,
                   QObject* parent = nullptr);

    void mailWaitingSnapshots();
    void SendAlarmMail();

    bool isSending() const { return m_sending; }
    // Before this moment a tick sends nothing (invalid: no wait).
    QDateTime nextAttempt() const { return m_nextAttempt; }
    int failuresInARow() const { return m_failures; }

    static constexpr int kBatchSize = 20;
    static constexpr int kFirstRetrySecs = 3;
    static constexpr int kLongestRetrySecs = 300;

    static const QString kSubjectPrefix; // "报警数据发送时间："
    static const QString kBodyLine;      // "报警数据发送记录图片，请下载附件"

Q_SIGNALS:
    // A send handed to the transport has ended (after the rows were marked).
    void sendFinished(bool accepted, const QString& detail);

private:
    void onSent(bool accepted, const QString& detail);
    void failed(const QString& why);
    void markMailed(const QList<int>& iids);
    QString accountKey() const;

    Tdbhouse& m_db;
    MailTransport& m_transport;
    const AlarmMailConfig& m_config;
    const Clock& m_clock;
    ErrorReport& m_errors;
    QString m_programFolder;

    bool m_sending = false;
    QList<int> m_batch;    // rows of the running send
    QString m_archive;     // its archive
    QList<int> m_unmarked; // accepted but not yet written as "Y"
    int m_failures = 0;
    QDateTime m_nextAttempt;
    QString m_failedKey;       // account and address of the failures
    QString m_reportedAddress; // the bad address already reported
};
