#pragma once

#include <QString>
#include <functional>

// Keeps an X protocol error on one of the program's Xlib connections from
// ending the program. Xlib's own handler prints the error and exits; the
// libraries that draw into our windows (libmpv's video output) install
// their own handler while they run and hand Xlib back its default one when
// they close, so an error that arrives after that (a window that went away
// under a request of theirs) would end the process from a library's thread.
//
// While a guard exists, every such error is formatted as one line
// ("BadWindow (invalid Window parameter), request 10 (X_UnmapWindow)") and
// handed to the sink; the program goes on. The sink is called on the thread
// that met the error (any thread): it must only post. reassert() puts the
// guard back after a library replaced it; it does nothing while no guard
// exists. One guard at a time; the destructor restores the handler it found.
class X11ErrorGuard final {
public:
    using Sink = std::function<void(const QString& line)>;

    explicit X11ErrorGuard(Sink sink);
    ~X11ErrorGuard();
    X11ErrorGuard(const X11ErrorGuard&) = delete;
    X11ErrorGuard& operator=(const X11ErrorGuard&) = delete;

    // Installs the guard again; true when a library had replaced it.
    static bool reassert();
};
