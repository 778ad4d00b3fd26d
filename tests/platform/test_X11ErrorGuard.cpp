// The guard against X errors on a real X server (Xvfb): an error that Xlib's
// own handler would end the process with is reported and the process goes
// on, also after a library handed Xlib back its default handler.
#include "platform/desktop/X11ErrorGuard.h"
#include "support/Xvfb.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

namespace {

struct Lines {
    std::mutex mutex;
    QStringList lines;
    void add(const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    }
    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

// Unmaps a window that does not exist and waits for the server's answer.
void provokeBadWindow(Display* display) {
    XUnmapWindow(display, 0x7ffffe);
    XSync(display, False);
}

TEST(X11ErrorGuard, AnErrorIsReportedInsteadOfEndingTheProcess) {
    Xvfb server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.display().constData());
    ASSERT_NE(display, nullptr);

    Lines seen;
    {
        X11ErrorGuard guard([&seen](const QString& line) { seen.add(line); });
        provokeBadWindow(display);
        const QStringList lines = seen.take();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("BadWindow"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("request 10 (X_UnmapWindow)")))
            << lines[0].toStdString();

        // A library that drew into our windows resets Xlib to its default
        // handler, which exits; the guard is put back.
        XSetErrorHandler(nullptr);
        EXPECT_TRUE(X11ErrorGuard::reassert());
        EXPECT_FALSE(X11ErrorGuard::reassert()) << "nothing had replaced it";
        // From another thread, as a library's video output meets it.
        std::thread([display] { provokeBadWindow(display); }).join();
        EXPECT_EQ(seen.take().size(), 1);
    }
    // Without a guard there is nothing to put back.
    EXPECT_FALSE(X11ErrorGuard::reassert());
    XCloseDisplay(display);
}

} // namespace
