#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

// Network cameras of the tests, real servers on 127.0.0.1:
//
//  - RtspCamera: tests/support/rtsp_server.py, GStreamer's RTSP server with
//    a moving test picture as H.264 and as Motion-JPEG, behind a login when
//    asked; it can be stopped (SIGSTOP, a stalled camera), let go on, killed
//    and started again on the same port.
//  - HttpMjpegCamera: FFmpeg serving Motion-JPEG over HTTP to one client
//    (-f mpjpeg -listen 1); it ends when that client leaves.
//  - SilentServer: takes connections and never answers.
//  - WebPage: answers every request with an HTML page (an address that is
//    not a video stream).
//
// Needs KELVOR_PYTHON and KELVOR_RTSP_SERVER_SCRIPT from the test's build.

class RtspCamera {
public:
    struct Options {
        QString user;
        QString password;
        QStringList mounts{QStringLiteral("/h264=h264:320x240@25"),
                           QStringLiteral("/mjpeg=mjpeg:320x240@15")};
        int port = 0; // 0: any free port
    };

    RtspCamera() : RtspCamera(Options{}) {}
    explicit RtspCamera(Options options) : m_options(std::move(options)) { start(); }
    ~RtspCamera() { kill(); }

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    QString address(const QString& mount = QStringLiteral("/h264")) const {
        return QStringLiteral("rtsp://127.0.0.1:%1%2").arg(m_port).arg(mount);
    }

    // Starts the server (again, on the port it had).
    bool start() {
        QStringList args{QStringLiteral(KELVOR_RTSP_SERVER_SCRIPT), QStringLiteral("--port"),
                         QString::number(m_port > 0 ? m_port : m_options.port)};
        if (!m_options.user.isEmpty())
            args << QStringLiteral("--user") << m_options.user << QStringLiteral("--password")
                 << m_options.password;
        for (const QString& m : m_options.mounts)
            args << QStringLiteral("--mount") << m;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KELVOR_PYTHON), args);
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!out.contains('\n') && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "ready")
            m_port = words[1].toInt();
        return out.startsWith("ready");
    }
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGCONT);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    Options m_options;
    QProcess m_process;
    int m_port = 0;
};

// A free TCP port of 127.0.0.1 at the moment of asking.
inline int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class HttpMjpegCamera {
public:
    explicit HttpMjpegCamera(int seconds = 60) {
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=320x240:rate=15:duration=%1").arg(seconds),
                         QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
                         QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("mpjpeg"),
                         QStringLiteral("-listen"), QStringLiteral("1"),
                         QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(m_port)});
        // Listening once the port takes a connection; that probe is the one
        // client ffmpeg serves, so it is waited for by the port's state only.
        m_ok = m_process.waitForStarted(5000) && waitListening();
    }
    ~HttpMjpegCamera() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ok() const { return m_ok; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(m_port); }

private:
    bool waitListening() {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile tcp(QStringLiteral("/proc/net/tcp"));
            if (tcp.open(QIODevice::ReadOnly)) {
                const QByteArray want =
                    QByteArray(":") +
                    QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0') +
                    " 00000000:0000 0A";
                if (tcp.readAll().contains(want))
                    return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    QProcess m_process;
    int m_port = 0;
    bool m_ok = false;
};

// Takes connections (the kernel does) and never says a word.
class SilentServer {
public:
    SilentServer() { m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Answers every request with an HTML page, on a thread of its own.
class WebPage {
public:
    WebPage() {
        m_dir.isValid();
        QFile page(m_dir.filePath(QStringLiteral("index.html")));
        if (page.open(QIODevice::WriteOnly))
            page.write("<html><body>Kelvor test page</body></html>\n");
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KELVOR_PYTHON),
                        {QStringLiteral("-m"), QStringLiteral("http.server"),
                         QString::number(m_port), QStringLiteral("--bind"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), m_dir.path()});
        m_process.waitForStarted(5000);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForConnected(200))
                break;
            QThread::msleep(50);
        }
    }
    ~WebPage() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/index.html").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
