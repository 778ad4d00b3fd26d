#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>

// A write to a profile file that could not be carried out. what() is the
// UTF-8 text "Unable to write to <path>"; message() is the same text.
class ProfileWriteError : public std::runtime_error {
public:
    explicit ProfileWriteError(const QString& path);

    QString message() const;
    QString path() const { return m_path; }

private:
    QString m_path;
};

// One INI ("profile") file, read and written by the rules of the classic
// profile-string functions:
//
// - The file is a list of "[section]" headers followed by "key=value" lines.
//   Section and key names are compared without regard to case; the first
//   matching section and, in it, the first matching key count.
// - Blanks around names and values are trimmed, and a value enclosed in a
//   matching pair of single or double quotes is returned without them.
// - A line whose first non-blank character is ';' is a comment.
// - A missing file, section or key, or a key line without '=', gives the
//   default (with its trailing blanks removed). The text returned is cut to
//   bufferSize - 1 characters, so 2047 with the default buffer.
// - The file is UTF-8; an initial byte order mark and "\r\n" line ends are
//   accepted on reading, and every line is written with "\n".
//
// Every call reads the file afresh; nothing is cached. writeString() rewrites
// the whole file: an existing key line is replaced where it stands (keeping
// the spelling of its name), a new key goes after the last line of its
// section, and a missing section is appended with its name as given. Every
// other line, comment included, goes back byte for byte. A missing file is
// made. The new text replaces the old file in one step, so a crash part-way
// never leaves a half-written file. A value is written as given and should
// hold no line break.
//
// Cost: each call is one pass over the file's bytes; only the names compared
// and the value returned are decoded. Reading the program's 20 keys from a
// settings file of 10 MB takes some tens of milliseconds (bench/profile_file).
//
// Errors: reading never fails (an unreadable file gives the default).
// writeString() throws ProfileWriteError when the file cannot be written:
// the path is a folder, its folder is missing, the file carries no write
// permission bit at all (checked from the bits, so the rule also holds for
// root), or the file cannot be read back or replaced. The file is then left
// as it was.
//
// Thread: the user-interface thread only. Two objects on the same path see
// each other's writes because nothing is cached.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    QString path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue,
                       int bufferSize = 2048) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    // Writes several keys of one section, in the order given, as one rewrite
    // of the file: either all of them reach the file or (ProfileWriteError)
    // none does.
    void writeStrings(const QString& section, const QList<std::pair<QString, QString>>& values);

    // The key lines of the first section of that name, in file order: each
    // key as the file spells it and its value as readString() gives it
    // (without the cut). Lines without '=' are left out.
    QList<std::pair<QString, QString>> entriesOf(const QString& section) const;
    // Replaces every key line of the first section of that name by these
    // keys, in this order (a missing section is appended), as one rewrite of
    // the file; the other lines of the section (comments) and of the file
    // stay. Throws ProfileWriteError as writeStrings() does.
    void replaceSection(const QString& section, const QList<std::pair<QString, QString>>& values);

    // The rules above on the bytes of a file, without touching the disk:
    // what readString() returns for a file holding `file` (empty: a missing
    // file), and the bytes writeString() puts in its place.
    static QString valueIn(const QByteArray& file, const QString& section, const QString& key,
                           const QString& defaultValue, int bufferSize = 2048);
    static QByteArray withValue(const QByteArray& file, const QString& section, const QString& key,
                                const QString& value);
    static QList<std::pair<QString, QString>> entriesIn(const QByteArray& file,
                                                        const QString& section);
    static QByteArray withSection(const QByteArray& file, const QString& section,
                                  const QList<std::pair<QString, QString>>& values);

private:
    // Reads the file, hands its bytes to `change` and writes what comes back
    // in one step; ProfileWriteError when it cannot.
    void rewrite(const std::function<QByteArray(const QByteArray&)>& change);

    QString m_path;
};
