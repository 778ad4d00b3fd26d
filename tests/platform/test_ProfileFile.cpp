/*
 * Exercises ProfileFile, which reads and rewrites an INI-style settings file. readString looks up
 * a key in a section under the rules the cases list. writeString, writeStrings and replaceSection
 * rewrite only the lines concerned, and entriesOf lists the keys of a section. Each test writes
 * raw bytes with writeBytes, builds a ProfileFile on the path, and compares the returned value or
 * the file's bytes as read back by readBytes. A write that cannot be done throws ProfileWriteError
 * and leaves the existing file, its permissions and its folder as they were, with no temporary
 * file behind.
 */
#include "platform/profile/ProfileFile.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT in a void helper ends only the helper; the test is marked failed and carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The cases hold UTF-8 bytes; names and values reach ProfileFile as decoded QStrings.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The error a failed write must raise, checked through both of its faces.
void expectWriteError(ProfileFile& file, const QString& expectedPath) {
    // The text is the fixed prefix followed by the path exactly as the caller gave it to
    // ProfileFile.
    const QString expected = QStringLiteral("Unable to write to ") + expectedPath;
    try {
        file.writeString(QStringLiteral("Judge"), QStringLiteral("strjrmm"), QStringLiteral("x"));
        // Reached only if writeString returned without throwing.
        ADD_FAILURE() << "no ProfileWriteError";
    } catch (const ProfileWriteError& e) {
        EXPECT_EQ(std::string(e.what()), expected.toStdString());
        EXPECT_EQ(e.message(), expected);
    }
}

} // namespace

// Each case is one file and one lookup. "DEF" marks a fallback to the default, and the empty
// expected value shows that an empty value is returned instead of the default. Names match without
// case and with blanks trimmed on both sides. One pair of matching outer quotes is removed. The
// first matching key in the first matching section wins, so a later section of the same name is
// never searched. Lines starting with ';' and lines without '=' are skipped.
TEST(ProfileFileRead, FollowsTheProfileRules) {
    struct Case {
        const char* what;
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"names compared without case", "[JUDGE]\nSTRJRMM=x\n", "judge", "strjrmm", "x"},
        {"blanks around names and value", "  [ judge ]  \n\t strjrmm  =  a b \t\n", "judge",
         "strjrmm", "a b"},
        {"caller's names trimmed too", "[judge]\nk=v\n", " judge ", " k ", "v"},
        {"double quotes removed", "[s]\nk=\"  spaced  \"\n", "s", "k", "  spaced  "},
        {"single quotes removed", "[s]\nk='v'\n", "s", "k", "v"},
        {"unmatched quotes kept", "[s]\nk=\"v'\n", "s", "k", "\"v'"},
        {"a lone quote kept", "[s]\nk=\"\n", "s", "k", "\""},
        {"empty value is not the default", "[s]\nk=\n", "s", "k", ""},
        {"'=' inside the value", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"comment line ignored", "[s]\n;k=commented\n  ; k=indented\n", "s", "k", "DEF"},
        {"key line without '='", "[s]\nk\n", "s", "k", "DEF"},
        {"key in another section", "[other]\nk=v\n[s]\nj=w\n", "s", "k", "DEF"},
        {"key before any section", "k=v\n[s]\n", "s", "k", "DEF"},
        {"missing section", "[other]\nk=v\n", "s", "k", "DEF"},
        {"missing key", "[s]\nj=v\n", "s", "k", "DEF"},
        {"first of two keys", "[s]\nk=first\nK=second\n", "s", "k", "first"},
        {"first of two sections", "[s]\nj=1\n[S]\nk=later\n", "s", "k", "DEF"},
        {"text after ']' ignored", "[s] ; note\nk=v\n", "s", "k", "v"},
        {"\\r\\n line ends", "[s]\r\nk=v\r\nj=w\r\n", "s", "k", "v"},
        {"no final line end", "[s]\nk=v", "s", "k", "v"},
        {"byte order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"UTF-8 text", "[s]\n\xE9\x94\xAE=\xE8\xA7\x86\xE9\xA2\x91\n", "s", "\xE9\x94\xAE",
         "\xE8\xA7\x86\xE9\xA2\x91"},
        // U+3000 and U+00A0 are blanks too.
        {"blanks beyond ASCII",
         "\xE3\x80\x80[ s\xC2\xA0]\n\xE3\x80\x80k\xC2\xA0=\xE3\x80\x80v\xE3\x80\x80\n", "s", "k",
         "v"},
        {"a comment after a blank beyond ASCII", "[s]\n\xC2\xA0;k=c\n", "s", "k", "DEF"},
        {"names beyond ASCII without case",
         "[\xC3\x84"
         "ra]\n\xC3\x9C"
         "ber=1\n",
         "\xC3\xA4RA",
         "\xC3\xBC"
         "BER",
         "1"},
        // Only a mark at the very start is one; elsewhere it is a character.
        {"byte order mark inside", "[s]\n\xEF\xBB\xBFk=v\n", "s", "k", "DEF"},
        {"two marks at the start", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"a section after many lines", "[a]\nx=1\n;c\n\n[b]\ny=2\n[s]\nj=0\nk=v\n", "s", "k", "v"},
    };
    // One file serves every case and is overwritten before each lookup.
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.text);
        const ProfileFile file(path);
        EXPECT_EQ(file.readString(u8(c.section), u8(c.key), QStringLiteral("DEF")), u8(c.expected));
    }
}

// A missing or unreadable file is no error on reading: the default comes back, trimmed at its end
// as a value would be.
TEST(ProfileFileRead, MissingOrUnreadableFileGivesTheDefault) {
    TempDir dir;
    EXPECT_EQ(ProfileFile(dir.file(QStringLiteral("none.ini")))
                  .readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    // A folder where the file should be.
    EXPECT_EQ(ProfileFile(dir.path())
                  .readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Trailing blanks of the default go, leading ones stay.
    EXPECT_EQ(ProfileFile(dir.file(QStringLiteral("none.ini")))
                  .readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral(" d \t ")),
              QStringLiteral(" d"));
}

// A buffer of n keeps at most n − 1 characters: 5 gives "aaaa", 1 and 0 give nothing, and 3 cuts
// the default "default" to "de".
TEST(ProfileFileRead, ValuesAreCutToTheBuffer) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    const QString longValue = QString(2000, QLatin1Char('a')) + QString(1000, QLatin1Char('b'));
    writeBytes(path, "[s]\nk=" + longValue.toUtf8() + "\n");
    const ProfileFile file(path);

    // With no buffer given, the 3000-character value comes back as its first 2047 characters, all
    // of them 'a'.
    const QString full = file.readString(QStringLiteral("s"), QStringLiteral("k"), {});
    EXPECT_EQ(full.size(), 2047);
    EXPECT_EQ(full, longValue.left(2047));

    struct Case {
        int buffer;
        const char* key;
        const char* expected;
    };
    // The default is cut the same way as a value from the file.
    const Case cases[] = {{5, "k", "aaaa"}, {1, "k", ""}, {0, "k", ""}, {3, "missing", "de"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(
            file.readString(QStringLiteral("s"), u8(c.key), QStringLiteral("default"), c.buffer),
            u8(c.expected));
    }
}

// Each case starts from the given bytes, writes one key and compares the whole file. A replaced
// line becomes the file's spelling of the key, then '=', then the value, without the old blanks. A
// new key goes after the last non-blank line of the first matching section, before the blank lines
// that separate it from the next section. A new section goes at the end, after a blank line when
// the file already has content.
TEST(ProfileFileWrite, RewritesOnlyTheKeyConcerned) {
    struct Case {
        const char* what;
        const char* before; // nullptr: no file yet
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    const Case cases[] = {
        {"a missing file is made", nullptr, "Judge", "k", "v", "[Judge]\nk=v\n"},
        {"key replaced in place, other lines kept",
         "; settings\n[other]\nk=1\n\n[JUDGE]\nfirst=1\n  K = old \n; "
         "note\nlast=2\n\n[tail]\nk=3\n",
         "Judge", "k", "new",
         "; settings\n[other]\nk=1\n\n[JUDGE]\nfirst=1\nK=new\n; note\nlast=2\n\n[tail]\nk=3\n"},
        {"new key after the section's last line", "[s]\na=1\n; note\n\n[t]\nb=2\n", "S", "k", "v",
         "[s]\na=1\n; note\nk=v\n\n[t]\nb=2\n"},
        {"new key in an empty section", "[s]\n[t]\n", "s", "k", "v", "[s]\nk=v\n[t]\n"},
        {"new key in the last section", "[s]\na=1", "s", "k", "v", "[s]\na=1\nk=v\n"},
        {"new section spelled as given", "[other]\na=1\n", "Judge", "k", "v",
         "[other]\na=1\n\n[Judge]\nk=v\n"},
        {"first of two keys replaced", "[s]\nk=1\nk=2\n", "s", "k", "v", "[s]\nk=v\nk=2\n"},
        {"key without '=' replaced", "[s]\nk\n", "s", "k", "v", "[s]\nk=v\n"},
        {"\\r\\n line ends become \\n", "[s]\r\na=1\r\nk=2\r\n", "s", "k", "v", "[s]\na=1\nk=v\n"},
        {"byte order mark dropped", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "v", "[s]\nk=v\n"},
        {"a last line of a mark alone is no blank line", "[t]\n\xEF\xBB\xBF", "s", "k", "v",
         "[t]\n\xEF\xBB\xBF\n\n[s]\nk=v\n"},
        {"value written as given", "[s]\n", "s", "k", " \"q\" ", "[s]\nk= \"q\" \n"},
        {"an empty file", "", "s", "k", "v", "[s]\nk=v\n"},
    };
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so the nullptr case really starts without a file.
        QFile::remove(path);
        if (c.before)
            writeBytes(path, c.before);
        ProfileFile file(path);
        file.writeString(u8(c.section), u8(c.key), u8(c.value));
        EXPECT_EQ(readBytes(path), QByteArray(c.after));
    }
}

// Only the first section whose name matches without case is listed, in file order. Comments and
// lines without '=' are skipped, and keys and values are trimmed and unquoted as on reading while
// keeping their case. A missing section or file gives an empty list.
TEST(ProfileFileSection, ListsTheKeysOfTheFirstSectionOfThatName) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    writeBytes(path, "[cameras]\n; note\n Camera1 = \"a=b\" \nbare\ncamera2=x\n[Judge]\nk=1\n"
                     "[CAMERAS]\ncamera3=later\n");
    const QList<std::pair<QString, QString>> want{{u8("Camera1"), u8("a=b")},
                                                  {u8("camera2"), u8("x")}};
    EXPECT_EQ(ProfileFile(path).entriesOf(u8("Cameras")), want);
    EXPECT_TRUE(ProfileFile(path).entriesOf(u8("none")).isEmpty());
    EXPECT_TRUE(ProfileFile(dir.file(QStringLiteral("missing.ini"))).entriesOf(u8("x")).isEmpty());
}

// The first matching section loses all its key lines and gets the new keys in the order given,
// after its comments; its header keeps the file's spelling. A missing section is appended, and a
// later section of the same name is left untouched.
TEST(ProfileFileSection, ReplacingItsKeysKeepsEverythingElse) {
    struct Case {
        const char* what;
        const char* before; // nullptr: no file yet
        const char* after;
    };
    const Case cases[] = {
        {"a missing file is made", nullptr, "[cameras]\ncamera1=a\ncamera2=b\n"},
        {"a missing section is appended", "[Judge]\nk=1\n",
         "[Judge]\nk=1\n\n[cameras]\ncamera1=a\ncamera2=b\n"},
        {"old keys go, comments and other sections stay",
         "[Judge]\nk=1\n\n[Cameras]\n; mine\nold1=x\nold2=y\n\n[smtp]\nhost=h\n",
         "[Judge]\nk=1\n\n[Cameras]\n; mine\ncamera1=a\ncamera2=b\n\n[smtp]\nhost=h\n"},
        {"a later section of the same name is left alone", "[cameras]\nold=1\n[cameras]\nmore=2\n",
         "[cameras]\ncamera1=a\ncamera2=b\n[cameras]\nmore=2\n"},
        {"the last section, without a line end", "[cameras]\nold=1",
         "[cameras]\ncamera1=a\ncamera2=b\n"},
    };
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.before)
            writeBytes(path, c.before);
        ProfileFile(path).replaceSection(u8("cameras"),
                                         {{u8("camera1"), u8("a")}, {u8("camera2"), u8("b")}});
        EXPECT_EQ(readBytes(path), QByteArray(c.after));
    }
    // No keys: the section stays, empty.
    writeBytes(path, "[cameras]\nold=1\n[Judge]\nk=1\n");
    ProfileFile(path).replaceSection(u8("cameras"), {});
    EXPECT_EQ(readBytes(path), QByteArray("[cameras]\n[Judge]\nk=1\n"));
}

TEST(ProfileFileWrite, LinesNotConcernedStayByteForByte) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    // Bytes that are not UTF-8, a NUL and a lone '\r' inside a line.
    static const char kBefore[] = "; \xFF\xFE not UTF-8\n[x]\nk=\x80\x00z\ra\n[s]\nk=1\nt=\xC3\n";
    // The explicit length keeps the embedded NUL and the bytes after it, which a conversion from
    // const char* would drop.
    const QByteArray before(kBefore, sizeof kBefore - 1);
    writeBytes(path, before);
    ProfileFile file(path);
    file.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"));
    QByteArray after = before;
    // The one key line is the only change expected.
    after.replace("[s]\nk=1\n", "[s]\nk=2\n");
    EXPECT_EQ(readBytes(path), after);
}

// writeStrings applies all pairs in one rewrite. A key given twice ends with its last value (800,
// then 640, gives 640), new keys follow in the order given, and a missing section is created once,
// holding all its keys.
TEST(ProfileFileWrite, SeveralKeysGoInOneRewriteOrNotAtAll) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    writeBytes(path, "[Judge]\nstrw1=1\n\n[t]\nb=2\n");
    ProfileFile file(path);
    file.writeStrings(QStringLiteral("Judge"), {{QStringLiteral("strw1"), QStringLiteral("800")},
                                                {QStringLiteral("strh1"), QStringLiteral("600")},
                                                {QStringLiteral("strw1"), QStringLiteral("640")}});
    EXPECT_EQ(readBytes(path), QByteArray("[Judge]\nstrw1=640\nstrh1=600\n\n[t]\nb=2\n"));
    file.writeStrings(QStringLiteral("new"), {{QStringLiteral("a"), QStringLiteral("1")},
                                              {QStringLiteral("b"), QStringLiteral("2")}});
    EXPECT_EQ(readBytes(path),
              QByteArray("[Judge]\nstrw1=640\nstrh1=600\n\n[t]\nb=2\n\n[new]\na=1\nb=2\n"));

    const QByteArray original = readBytes(path);
    // With the write bit removed, the rewrite must fail as a whole; the bytes read back show that
    // neither key changed.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    try {
        file.writeStrings(QStringLiteral("Judge"),
                          {{QStringLiteral("strw1"), QStringLiteral("1")},
                           {QStringLiteral("strh1"), QStringLiteral("1")}});
        ADD_FAILURE() << "no ProfileWriteError";
    } catch (const ProfileWriteError&) {
    }
    EXPECT_EQ(readBytes(path), original);
}

// A settings file of many megabytes: the keys are found and rewritten as in
// a small one, and everything else stays.
TEST(ProfileFileWrite, ABigFileKeepsEverythingElse) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    QByteArray filler;
    // About 4 MiB of distinct key lines put the section that matters far from the start of the
    // file.
    for (int i = 0; filler.size() < 4 * 1024 * 1024; ++i)
        filler += "key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    const QByteArray head = "[other]\n" + filler + "; comment\n[judge]\nstrjrmm=old\n";
    // A 3 MiB value in the judge section, read back cut to 2047 characters, and a later section
    // holding the same key name, which must stay untouched.
    const QByteArray tail = "huge=" + QByteArray(3 * 1024 * 1024, 'x') + "\n[last]\nstrjrmm=z\n";
    writeBytes(path, head + tail);

    ProfileFile file(path);
    EXPECT_EQ(file.readString(QStringLiteral("JUDGE"), QStringLiteral("strjrmm"), {}),
              QStringLiteral("old"));
    EXPECT_EQ(file.readString(QStringLiteral("other"), QStringLiteral("key99999"), {}),
              QStringLiteral("value 99999"));
    EXPECT_EQ(file.readString(QStringLiteral("judge"), QStringLiteral("huge"), {}).size(), 2047);
    file.writeString(QStringLiteral("Judge"), QStringLiteral("strjrmm"), QStringLiteral("new"));
    file.writeString(QStringLiteral("Judge"), QStringLiteral("strsfbj"), QStringLiteral("1"));
    QByteArray expected = head + tail;
    expected.replace("[judge]\nstrjrmm=old\n", "[judge]\nstrjrmm=new\n");
    // The new key ends the judge section: it goes after the huge line and right before [last].
    expected.replace("\n[last]", "\nstrsfbj=1\n[last]");
    // EXPECT_TRUE is used instead of EXPECT_EQ, so a mismatch does not print megabytes.
    EXPECT_TRUE(readBytes(path) == expected);
}

// The folder, file name, keys and values are all non-ASCII. The file's bytes must be exactly
// UTF-8, and both the same object and a new one read the values back under section names of a
// different case.
TEST(ProfileFileWrite, UnicodeRoundTripsAsUtf8) {
    TempDir dir;
    const QString path = dir.folder() + u8("监控/设置.ini");
    ASSERT_TRUE(QDir().mkpath(dir.folder() + u8("监控")));
    const QString value = u8("C:/视频 录像/avi ✓");
    ProfileFile file(path);
    file.writeString(u8("Judge"), u8("strzxylj"), value);
    file.writeString(u8("Judge"), u8("名称"), u8("值"));

    EXPECT_EQ(readBytes(path), (u8("[Judge]\nstrzxylj=") + value + u8("\n名称=值\n")).toUtf8());
    EXPECT_EQ(file.readString(u8("judge"), u8("strzxylj"), {}), value);
    EXPECT_EQ(ProfileFile(path).readString(u8("JUDGE"), u8("名称"), {}), u8("值"));
}

TEST(ProfileFileWrite, LeavesNoTemporaryFileAndKeepsPermissions) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.ini"));
    writeBytes(path, "[s]\nk=1\n");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, mode));

    ProfileFile file(path);
    file.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"));

    // Hidden and system entries are listed too, so a leftover temporary or backup file would show;
    // only the settings file may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("a.ini")});
    // The User bits describe the caller, not the file; compare the others.
    const QFileDevice::Permissions fileBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & fileBits, mode);
}

TEST(ProfileFileWrite, FailuresRaiseAndLeaveTheFileAlone) {
    TempDir dir;

    // A file with no write bit is refused even for root, who could write it.
    const QString readOnly = dir.file(QStringLiteral("ro.ini"));
    const QByteArray original = "[Judge]\nstrjrmm=old\n";
    writeBytes(readOnly, original);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));
    ProfileFile roFile(readOnly);
    expectWriteError(roFile, readOnly);
    // The refused write leaves the file's bytes unchanged.
    EXPECT_EQ(readBytes(readOnly), original);

    // A folder in place of the file.
    const QString folder = dir.file(QStringLiteral("dir.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ProfileFile folderFile(folder);
    expectWriteError(folderFile, folder);
    // The folder is neither replaced nor written into.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty());

    // A file whose folder does not exist.
    const QString orphan = dir.folder() + u8("缺少/a.ini");
    ProfileFile orphanFile(orphan);
    expectWriteError(orphanFile, orphan);
    // The missing folder is not created for the file.
    EXPECT_FALSE(QFileInfo::exists(orphan));

    // After the three failures, nothing else is left in the test folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("dir.ini"), QStringLiteral("ro.ini")}));
}
