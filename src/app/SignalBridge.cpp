/*
 * Carries signals from an asynchronous handler into the event loop through a Unix socket pair. The
 * handler writes one byte into one end, and a QSocketNotifier on the other end wakes onReadable,
 * which reads the byte and emits the matching Qt signal.
 */
#include "app/SignalBridge.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// File scope, because the signal handler cannot reach any object; only one bridge can use it at a
// time.
int g_fds[2] = {-1, -1};

extern "C" void onSignal(int signo) {
    // SIGUSR1 becomes byte 2 and every other caught signal becomes byte 1; onReadable maps the
    // bytes back.
    const char c = signo == SIGUSR1 ? 2 : 1;
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &c, 1);
}
} // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, no handler is installed and the bridge never emits.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::onReadable);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);
}

SignalBridge::~SignalBridge() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);
    // Guards against closing twice and against a socket pair that was never made.
    if (g_fds[0] >= 0) {
        ::close(g_fds[0]);
        ::close(g_fds[1]);
        g_fds[0] = g_fds[1] = -1;
    }
}

void SignalBridge::onReadable() {
    char c = 0;
    if (::read(g_fds[1], &c, 1) != 1)
        return;
    if (c == 2)
        Q_EMIT probeRequested();
    else
        Q_EMIT terminationRequested();
}
