/*
 * Checks the two steps of ProgramPlaces. decide takes the program's path, whether its folder can
 * be written, XDG_DATA_HOME and the home folder, and returns a ProgramPlace: the folder for data,
 * whether that is the user's data folder, and the empty database to copy. prepare then makes that
 * folder ready. decide is tested as a pure function with every input passed in; prepare is tested
 * on real folders under a TempDir.
 */
#include "platform/filesystem/ProgramPlace.h"

#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// A program under /usr/bin or /usr/local/bin counts as installed: its data goes to the user's data
// folder, and the empty database comes from the matching share folder. Elsewhere, a writable
// folder is used as it is, with no database to copy, while an unwritable one sends the data home
// and takes the database from its own dat subfolder.
TEST(ProgramPlace, DecidesBetweenTheProgramsFolderAndTheUsersDataFolder) {
    struct Case {
        const char* programFile;
        bool writable;
        const char* xdgDataHome;
        const char* expectedFolder;
        const char* expectedDatabase; // empty for the program's own folder
    };
    const Case cases[] = {
        // The build folder, a copy on a stick: its own folder, as always.
        {"/home/li/kelvor/build/app/kelvor", true, "", "/home/li/kelvor/build/app/", ""},
        {"/media/li/STICK/kelvor/kelvor", true, "/x", "/media/li/STICK/kelvor/", ""},
        // Installed: the user's data folder even when the folder can be
        // written (root).
        {"/usr/bin/kelvor", true, "", "/home/li/.local/share/kelvor/",
         "/usr/share/kelvor/dzxcb.mdb"},
        {"/usr/local/bin/kelvor", false, "/data/li", "/data/li/kelvor/",
         "/usr/local/share/kelvor/dzxcb.mdb"},
        // A relative XDG_DATA_HOME is no data home.
        {"/usr/bin/kelvor", false, "data", "/home/li/.local/share/kelvor/",
         "/usr/share/kelvor/dzxcb.mdb"},
        // A folder it may not write: data at home, the database from beside it.
        {"/srv/shared/kelvor/kelvor", false, "", "/home/li/.local/share/kelvor/",
         "/srv/shared/kelvor/dat/dzxcb.mdb"},
        // Only whole folder names count.
        {"/usrdata/kelvor/kelvor", true, "", "/usrdata/kelvor/", ""},
    };
    for (const auto& c : cases) {
        const ProgramPlace place =
            ProgramPlaces::decide(QString::fromUtf8(c.programFile), c.writable,
                                  QString::fromUtf8(c.xdgDataHome), QStringLiteral("/home/li"));
        EXPECT_EQ(place.folder, QString::fromUtf8(c.expectedFolder)) << c.programFile;
        // userData must be true exactly when a database to copy is expected.
        EXPECT_EQ(place.userData, *c.expectedDatabase != '\0') << c.programFile;
        EXPECT_EQ(place.emptyDatabase, QString::fromUtf8(c.expectedDatabase)) << c.programFile;
    }
}

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ProgramPlace, AFirstStartGetsACopyOfTheEmptyDatabaseInAFolderOfTheUsersOwn) {
    TempDir dir;
    writeFile(dir.file(QStringLiteral("empty.mdb")), "empty database");
    ProgramPlace place{dir.file(QStringLiteral("home/kelvor/")), true,
                       dir.file(QStringLiteral("empty.mdb"))};

    // An empty string means prepare had nothing to report.
    EXPECT_EQ(ProgramPlaces::prepare(place), QString());
    const QString database = place.folder + QStringLiteral("dat/dzxcb.mdb");
    EXPECT_EQ(readAll(database), "empty database");
    EXPECT_TRUE(QFileInfo(database).isWritable());
    // No group or other permission bits may be set on the created folder.
    EXPECT_EQ(QFileInfo(place.folder).permissions() & 0x0077, 0) << "others may read the folder";
}

TEST(ProgramPlace, ADatabaseAlreadyThereIsKeptAsItIs) {
    TempDir dir;
    writeFile(dir.file(QStringLiteral("empty.mdb")), "empty database");
    ProgramPlace place{dir.file(QStringLiteral("kelvor/")), true,
                       dir.file(QStringLiteral("empty.mdb"))};
    ASSERT_EQ(ProgramPlaces::prepare(place), QString());
    const QString database = place.folder + QStringLiteral("dat/dzxcb.mdb");
    writeFile(database, "a year of rows");

    // The second prepare finds the database and does not copy over it.
    EXPECT_EQ(ProgramPlaces::prepare(place), QString());
    EXPECT_EQ(readAll(database), "a year of rows");
}

TEST(ProgramPlace, AMissingEmptyDatabaseIsNamedAndNothingPassesForOne) {
    TempDir dir;
    ProgramPlace place{dir.file(QStringLiteral("kelvor/")), true,
                       dir.file(QStringLiteral("nowhere/dzxcb.mdb"))};
    // The problem text names the missing source. No file takes the database's place, though the
    // dat folder has already been made.
    const QString problem = ProgramPlaces::prepare(place);
    EXPECT_TRUE(problem.contains(QStringLiteral("nowhere/dzxcb.mdb"))) << problem.toStdString();
    EXPECT_FALSE(QFileInfo::exists(place.folder + QStringLiteral("dat/dzxcb.mdb")));
    EXPECT_TRUE(QFileInfo(place.folder + QStringLiteral("dat")).isDir());
}

// With userData false, prepare creates nothing, not even the folder.
TEST(ProgramPlace, TheProgramsOwnFolderIsLeftAlone) {
    TempDir dir;
    ProgramPlace place{dir.file(QStringLiteral("app/")), false, QString()};
    EXPECT_EQ(ProgramPlaces::prepare(place), QString());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("app"))));
}
