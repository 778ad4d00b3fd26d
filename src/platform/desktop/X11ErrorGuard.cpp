/*
 * Installs one process-wide Xlib error handler that turns each X error into a text line for a
 * sink. The sink and the handler it replaced live in file-level state under one mutex.
 * Construction installs the handler, destruction restores the old one, and reassert() installs it
 * again.
 */
#include "platform/desktop/X11ErrorGuard.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

namespace {

using Handler = int (*)(Display*, XErrorEvent*);

std::mutex g_mutex;
X11ErrorGuard::Sink* g_sink = nullptr; // guarded by g_mutex
Handler g_previous = nullptr;

// Builds the line from Xlib's error text plus the request's name from the error database; when no
// name is found, the major and minor codes are joined by a dot instead.
QString describe(Display* display, const XErrorEvent& e) {
    char error[128] = {};
    XGetErrorText(display, e.error_code, error, sizeof error);
    QString line = QString::fromLocal8Bit(error);
    // The request's name as Xlib's own report gives it, for the core
    // requests; an extension's request is named by its numbers.
    char number[16];
    std::snprintf(number, sizeof number, "%d", e.request_code);
    char request[128] = {};
    XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
    line += QStringLiteral(", request %1").arg(e.request_code);
    if (request[0])
        line += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(request));
    else
        line += QStringLiteral(".%1").arg(e.minor_code);
    return line;
}

int onError(Display* display, XErrorEvent* event) {
    const QString line = describe(display, *event);
    std::lock_guard lock(g_mutex);
    if (g_sink)
        (*g_sink)(line);
    // Xlib ignores the returned value; the thread that met the error goes on.
    return 0;
}

} // namespace

X11ErrorGuard::X11ErrorGuard(Sink sink) {
    std::lock_guard lock(g_mutex);
    g_sink = new Sink(std::move(sink));
    g_previous = XSetErrorHandler(&onError);
}

X11ErrorGuard::~X11ErrorGuard() {
    std::lock_guard lock(g_mutex);
    XSetErrorHandler(g_previous);
    delete g_sink;
    g_sink = nullptr;
}

bool X11ErrorGuard::reassert() {
    std::lock_guard lock(g_mutex);
    if (!g_sink)
        return false;
    return XSetErrorHandler(&onError) != &onError;
}
