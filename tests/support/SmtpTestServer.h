#pragma once

#include "platform/mail/MailTransport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The local SMTP servers of tests/support/smtp_server.py (aiosmtpd and a few
// scripted misbehaving ones), started on free ports of 127.0.0.1 with a
// self-signed certificate for 127.0.0.1 made by openssl, and stopped when
// this object goes (closing the script's standard input ends it).
//
// Needs KELVOR_PYTHON and KELVOR_SMTP_SERVER_SCRIPT defined by the test's
// build. Start it once per test executable; clear() between tests.
class SmtpTestServer {
public:
    static constexpr const char* kUser = "alarm@kelvor.test";
    static constexpr const char* kPassword = "12345678";

    SmtpTestServer() {
        if (!m_dir.isValid()) {
            m_error = "no temporary folder";
            return;
        }
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
            m_error = "openssl could not make a certificate: " + openssl.readAll().toStdString();
            return;
        }
        m_certificates = QSslCertificate::fromPath(cert);

        m_out = m_dir.filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KELVOR_PYTHON),
                        {QStringLiteral(KELVOR_SMTP_SERVER_SCRIPT), QStringLiteral("--out"), m_out,
                         QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                         QStringLiteral("--user"), QString::fromLatin1(kUser),
                         QStringLiteral("--password"), QString::fromLatin1(kPassword)});
        if (!m_process.waitForStarted(10000)) {
            m_error = "cannot start " KELVOR_PYTHON;
            return;
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(15000)) {
                m_error = "the SMTP test servers did not start";
                return;
            }
        }
        m_ports = QJsonDocument::fromJson(m_process.readLine()).object();
        if (m_ports.isEmpty())
            m_error = "the SMTP test servers named no ports";
    }

    ~SmtpTestServer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Empty when the servers run.
    const std::string& error() const { return m_error; }

    quint16 port(const char* name) const {
        return static_cast<quint16>(m_ports.value(QLatin1String(name)).toInt());
    }

    // The test account on one of the servers.
    SmtpAccount account(const char* name,
                        SmtpAccount::Security security = SmtpAccount::Security::None) const {
        SmtpAccount a;
        a.host = QStringLiteral("127.0.0.1");
        a.port = port(name);
        a.user = QString::fromLatin1(kUser);
        a.password = QString::fromLatin1(kPassword);
        a.from = QString::fromLatin1(kUser);
        a.security = security;
        return a;
    }

    QList<QSslCertificate> certificates() const { return m_certificates; }

    // A port of 127.0.0.1 on which nothing listens.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 p = probe.serverPort();
        probe.close();
        return p;
    }

    // Every command line received so far: {"conn", "server", "line"}.
    QList<QJsonObject> conversation() const {
        QList<QJsonObject> lines;
        QFile f(m_out + QStringLiteral("/conversation.jsonl"));
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& l : f.readAll().split('\n')) {
            if (!l.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(l).object());
        }
        return lines;
    }

    // The lines of one connection, in order.
    QStringList linesOf(int conn) const {
        QStringList out;
        for (const QJsonObject& o : conversation()) {
            if (o.value(QLatin1String("conn")).toInt() == conn)
                out.append(o.value(QLatin1String("line")).toString());
        }
        return out;
    }

    // The connections seen so far, in order of their first line.
    QList<int> connections() const {
        QList<int> ids;
        for (const QJsonObject& o : conversation()) {
            const int id = o.value(QLatin1String("conn")).toInt();
            if (!ids.contains(id))
                ids.append(id);
        }
        return ids;
    }

    // Accepted messages, in the order they came, as the script parsed them.
    QList<QJsonObject> messages() const {
        QMap<int, QJsonObject> byNumber;
        const QDir out(m_out);
        for (const QString& name : out.entryList({QStringLiteral("msg-*.json")}, QDir::Files)) {
            QFile f(out.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                byNumber.insert(name.mid(4).chopped(5).toInt(),
                                QJsonDocument::fromJson(f.readAll()).object());
        }
        return byNumber.values();
    }

    // Forgets what was received so far.
    void clear() {
        QDir out(m_out);
        for (const QString& name : out.entryList(QDir::Files))
            out.remove(name);
    }

private:
    QTemporaryDir m_dir;
    QString m_out;
    QProcess m_process;
    QJsonObject m_ports;
    QList<QSslCertificate> m_certificates;
    std::string m_error;
};
