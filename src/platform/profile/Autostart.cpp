/*
 * Writes and removes the program's XDG autostart desktop entry. The constructor fixes the config
 * directory once, and entryPath, enable and disable all build the file path from it. enable
 * creates the autostart directory, builds the entry text through desktopEntry, and writes it with
 * QSaveFile, so the file on disk changes only when commit succeeds. desktopEntry fills its Exec
 * line from execValue, which quotes and escapes the program path.
 */
#include "platform/profile/Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
const QString kEntryName = QStringLiteral("mowlex.desktop");

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty path still gets quotes, so it stays one argument rather than vanishing from the
    // Exec line.
    if (arg.isEmpty())
        return true;
    for (QChar c : arg)
        if (reserved.contains(c))
            return true;
    return false;
}
} // namespace

XdgAutostart::XdgAutostart(QString configHome) : m_configHome(std::move(configHome)) {
    if (!m_configHome.isEmpty())
        return;
    // An unset variable gives an empty string, which is not absolute, so it also falls back to
    // ~/.config.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base-directory rules ignore a relative path.
    m_configHome = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
}

QString XdgAutostart::entryPath() const {
    return m_configHome + QStringLiteral("/autostart/") + kEntryName;
}

// Example: "/opt/a b/run%1" gets quotes for its blank, then its percent sign doubled, giving
// "/opt/a b/run%%1". A backslash is doubled once by the quoting and again by the string escapes,
// so one backslash ends up as four.
QString XdgAutostart::execValue(const QString& programFile) {
    QString arg;
    if (needsQuotes(programFile)) {
        // Inside double quotes a backslash escapes ", `, $ and itself.
        arg += QLatin1Char('"');
        for (QChar c : programFile) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = programFile;
    }
    // A literal percent sign is written twice, or it reads as a field code.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Then the escapes of every string value of the file.
    QString value;
    for (QChar c : arg) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString XdgAutostart::desktopEntry(const QString& programFile) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kelvor\n"
                          "Comment=Kelvor视频录像监控软件\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(programFile));
}

bool XdgAutostart::enable(const QString& programFile) {
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(m_configHome + QStringLiteral("/autostart")))
        return false;
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(programFile).toUtf8());
    return file.commit();
}

bool XdgAutostart::disable() {
    QFile file(entryPath());
    return !file.exists() || file.remove();
}
