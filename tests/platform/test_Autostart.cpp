// The desktop's start-up entry, read back the way the desktop reads it: GLib's
// key-file reader for the value escapes, its shell-style parser for the
// quoting of Exec.
#include "platform/profile/Autostart.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

// The fields a launcher takes from the written entry; loaded stays false when GLib cannot parse
// the file, and every other field is then left empty.
struct Entry {
    bool loaded = false;
    QString type;
    QString name;
    QStringList exec; // the command line, split into its arguments
};

// Reads the file as a desktop would: GLib's key-file reader undoes the value escapes, the doubled
// percent sign becomes one, and g_shell_parse_argv splits Exec by shell quoting. If Exec does not
// parse, exec stays empty, so the tests' comparisons fail rather than crash.
Entry readEntry(const QString& path) {
    Entry e;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        e.loaded = true;
        auto text = [file](const char* key) {
            // A missing key gives a null string, which QString::fromUtf8 turns into an empty one,
            // so a missing Name shows up as empty here and not as an error.
            gchar* v = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
            const QString s = QString::fromUtf8(v);
            g_free(v);
            return s;
        };
        e.type = text("Type");
        e.name = text("Name");
        // A doubled percent sign is the one field code a launcher expands
        // before splitting the line.
        const QByteArray exec =
            text("Exec").replace(QStringLiteral("%%"), QStringLiteral("%")).toUtf8();
        gchar** argv = nullptr;
        // When parsing fails, argv is not filled and there is nothing to free.
        if (g_shell_parse_argv(exec.constData(), nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a)
                e.exec << QString::fromUtf8(*a);
            g_strfreev(argv);
        }
    }
    g_key_file_free(file);
    return e;
}

TEST(Autostart, TheEntryStartsTheProgramByItsFullPath) {
    const QStringList programs{
        QStringLiteral("/opt/kelvor/kelvor"),    QStringLiteral("/opt/my programs/kelvor"),
        QStringLiteral("/opt/监控 软件/kelvor"), QStringLiteral("/opt/a\"b $HOME `x` \\c/kelvor"),
        QStringLiteral("/opt/100%/kelvor"),      QStringLiteral("/opt/tab\there/kelvor"),
    };
    // Each path holds one kind of trouble for the Exec line: a blank, non-ASCII text, a quote with
    // shell metacharacters and a backslash, a percent sign, and a tab. Each must come back as
    // exactly one argument equal to the path.
    for (const QString& program : programs) {
        // A new directory for each case, so each enable writes into an empty config home.
        TempDir config;
        XdgAutostart autostart(config.path());
        ASSERT_TRUE(autostart.enable(program));
        EXPECT_EQ(autostart.entryPath(),
                  config.path() + QStringLiteral("/autostart/mowlex.desktop"));
        const Entry e = readEntry(autostart.entryPath());
        ASSERT_TRUE(e.loaded) << program.toStdString();
        EXPECT_EQ(e.type, QStringLiteral("Application"));
        EXPECT_FALSE(e.name.isEmpty());
        EXPECT_EQ(e.exec, QStringList{program}) << program.toStdString();
    }
}

// execValue is checked on its own: a path without a blank is written unchanged, and one with a
// blank is wrapped in double quotes.
TEST(Autostart, APathWithABlankIsQuotedAndAPlainOneIsNot) {
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/opt/kelvor/kelvor")),
              QStringLiteral("/opt/kelvor/kelvor"));
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/opt/my programs/kelvor")),
              QStringLiteral("\"/opt/my programs/kelvor\""));
}

TEST(Autostart, EnablingAgainReplacesTheEntryAndDisablingRemovesIt) {
    TempDir config;
    XdgAutostart autostart(config.path());
    ASSERT_TRUE(autostart.enable(QStringLiteral("/old/kelvor")));
    // The second enable overwrites the first, and the listing below shows that no second file was
    // left beside it.
    ASSERT_TRUE(autostart.enable(QStringLiteral("/new/kelvor")));
    EXPECT_EQ(readEntry(autostart.entryPath()).exec, QStringList{QStringLiteral("/new/kelvor")});
    EXPECT_EQ(QDir(config.path() + QStringLiteral("/autostart")).entryList(QDir::Files),
              QStringList{QStringLiteral("mowlex.desktop")});
    EXPECT_TRUE(autostart.disable());
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
    // Disabling when the entry is already gone still returns true.
    EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(Autostart, AFolderThatCannotBeWrittenFailsWithoutAnEntry) {
    TempDir config;
    // A plain file named autostart sits where the folder has to go, so enable cannot create the
    // folder and returns false.
    QFile blocker(config.file(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostart autostart(config.path());
    EXPECT_FALSE(autostart.enable(QStringLiteral("/opt/kelvor/kelvor")));
}

// The default constructor takes the config home from XDG_CONFIG_HOME when it is an absolute path.
// When the variable is relative or unset, it falls back to HOME followed by /.config.
TEST(Autostart, TheConfigHomeComesFromTheEnvironment) {
    TempDir xdg, home;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.path()));
    EXPECT_EQ(XdgAutostart().entryPath(), xdg.path() + QStringLiteral("/autostart/mowlex.desktop"));
    // A relative value is ignored just as if the variable were unset.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostart().entryPath(),
              home.path() + QStringLiteral("/.config/autostart/mowlex.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostart().entryPath(),
              home.path() + QStringLiteral("/.config/autostart/mowlex.desktop"));
    // Restores the environment. XDG_CONFIG_HOME is set again only if it was non-empty before;
    // otherwise it stays unset from the step above.
    qputenv("HOME", oldHome);
    if (!oldXdg.isEmpty())
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

} // namespace
