// The zip writer, read back with libzip.
#include "platform/zip/ZipWriter.h"

#include "support/TempDir.h"
#include "support/ZipReadBack.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Creates any missing parent folders first, so nested paths such as sub/deeper/x.jpg can be
// written. A failed open aborts only this helper, not the calling test.
void put(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Fills 20000 bytes with (i / 7 + seed) % 251, so each seed gives different contents that tell
// entries apart. For example, seed 1 starts 1, 1, 1, 1, 1, 1, 1, 2.
QByteArray picture(int seed) {
    QByteArray b(20000, Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i / 7 + seed) % 251);
    return b;
}

// The mask *.jpg takes B.JPG but not note.txt, and the link is not stored. Recursion adds files
// from subfolders under their bare names. The second 2612110930051.jpg under sub is not stored,
// and the top-level file's contents are kept. The return value equals the number of entries
// written.
TEST(ZipWriter, MaskAndRecurseGiveBareNamesDeflated) {
    TempDir dir;
    const QString src = dir.file(QStringLiteral("bjjpg"));
    put(src + "/2612110930051.jpg", picture(1));
    put(src + "/B.JPG", picture(2));
    put(src + "/note.txt", "not a picture");
    put(src + "/sub/2612110930062.jpg", picture(3));
    put(src + "/sub/deeper/2612110930073.jpg", picture(4));
    put(src + "/sub/2612110930051.jpg", picture(5)); // same name as one above
    QFile::link(src + "/2612110930051.jpg", src + "/link.jpg");

    struct Case {
        bool recurse;
        QStringList names;
    };
    const Case cases[] = {
        {false, {"2612110930051.jpg", "B.JPG"}},
        {true, {"2612110930051.jpg", "B.JPG", "2612110930062.jpg", "2612110930073.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recurse);
        // Both cases write the same archive path, so the second run replaces the first.
        const QString zip = dir.file(QStringLiteral("1211093005.zip"));
        EXPECT_EQ(ZipWriter::zipFolder(zip, src, QStringLiteral("*.jpg"), c.recurse),
                  c.names.size());
        const ZipReadBack back(zip);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.names, c.names);
        EXPECT_TRUE(back.allDeflated);
        EXPECT_EQ(back.entries.value("2612110930051.jpg"), picture(1));
        EXPECT_EQ(back.entries.value("B.JPG"), picture(2));
        if (c.recurse) {
            EXPECT_EQ(back.entries.value("2612110930073.jpg"), picture(4));
        }
        // A successful run leaves no .part file beside the archive.
        EXPECT_FALSE(QFile::exists(zip + ".part"));
    }
}

// An empty source folder returns 0 and creates no archive. A missing source folder throws
// ZipError. A destination in a missing folder throws and leaves no .part file. An existing file at
// the archive path is replaced by the new archive.
TEST(ZipWriter, NothingToZipWritesNothingAndFailuresLeaveNoFile) {
    TempDir dir;
    const QString empty = dir.file(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QString zip = dir.file(QStringLiteral("a.zip"));
    EXPECT_EQ(ZipWriter::zipFolder(zip, empty, QStringLiteral("*.jpg"), true), 0);
    EXPECT_FALSE(QFile::exists(zip));

    EXPECT_THROW(ZipWriter::zipFolder(zip, dir.file(QStringLiteral("missing")),
                                      QStringLiteral("*.jpg"), true),
                 ZipError);

    put(empty + "/1.jpg", picture(1));
    const QString noFolder = dir.file(QStringLiteral("gone/a.zip"));
    EXPECT_THROW(ZipWriter::zipFolder(noFolder, empty, QStringLiteral("*.jpg"), true), ZipError);
    EXPECT_FALSE(QFile::exists(noFolder + ".part"));

    // An archive of the same name is replaced whole.
    put(zip, "old contents, not a zip");
    EXPECT_EQ(ZipWriter::zipFolder(zip, empty, QStringLiteral("*.jpg"), false), 1);
    const ZipReadBack back(zip);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.names, QStringList{"1.jpg"});
}

} // namespace
