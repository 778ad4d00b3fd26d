/*
 * Zips a folder's matching files with libzip. collect walks the folder, and with recurse its
 * subfolders, into a list of absolute paths, using a set of bare names to drop later files whose
 * name is already taken. zipFolder then adds each path as a deflated entry under its bare name to
 * a ".part" file beside the target, and renames that file over the target once zip_close has
 * written it. Each failure zipFolder detects is thrown through raise as a ZipError naming the
 * target archive and the reason.
 */
#include "platform/zip/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <cstdio>
#include <zip.h>

namespace {

[[noreturn]] void raise(const QString& zipPath, const QString& why) {
    throw ZipError(
        QStringLiteral("cannot write the archive %1: %2").arg(zipPath, why).toStdString());
}

QString archiveError(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

// The folder's own matching files by name, then those of its subfolders.
void collect(const QDir& dir, const QStringList& masks, bool recurse, QStringList& files,
             QSet<QString>& names) {
    const QFileInfoList own =
        dir.entryInfoList(masks, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    // A name already taken, by an earlier file in this folder or in a folder walked before, is
    // skipped: with A/x.jpg and A/sub/x.jpg, only A/x.jpg goes in.
    for (const QFileInfo& f : own) {
        if (!f.isFile() || f.isSymLink() || names.contains(f.fileName()))
            continue;
        names.insert(f.fileName());
        files.append(f.absoluteFilePath());
    }
    if (!recurse)
        return;
    const QFileInfoList subs = dir.entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& d : subs) {
        if (!d.isSymLink())
            collect(QDir(d.absoluteFilePath()), masks, recurse, files, names);
    }
}

} // namespace

int ZipWriter::zipFolder(const QString& zipPath, const QString& folder, const QString& mask,
                         bool recurse) {
    QDir dir(folder);
    if (!dir.exists())
        raise(zipPath, QStringLiteral("the folder %1 does not exist").arg(folder));
    QStringList files;
    QSet<QString> names;
    collect(dir, QStringList{mask}, recurse, files, names);
    if (files.isEmpty())
        return 0;

    const QString partPath = zipPath + QStringLiteral(".part");
    // Any existing .part file is removed so the new archive starts empty; ZIP_TRUNCATE empties it
    // too if removal did not succeed.
    QFile::remove(partPath);
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(partPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed zip_open leaves no archive to ask for its error, only the code, so the code is
        // turned into text through a zip_error_t.
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        raise(zipPath, why);
    }
    for (const QString& path : files) {
        // Start 0 and length -1 take the whole file; libzip reads it when zip_close writes the
        // archive, not here.
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
        if (!source) {
            const QString why = archiveError(archive);
            zip_discard(archive);
            raise(zipPath, path + QStringLiteral(": ") + why);
        }
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            const QString why = archiveError(archive);
            // On a failed add the source still belongs to the caller and is freed here; after a
            // successful add the archive owns it.
            zip_source_free(source);
            zip_discard(archive);
            raise(zipPath, path + QStringLiteral(": ") + why);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) <
            0) {
            const QString why = archiveError(archive);
            zip_discard(archive);
            raise(zipPath, why);
        }
    }
    // The reading, compressing and writing all happen in zip_close, so a file that vanished or a
    // full disk shows up here.
    if (zip_close(archive) < 0) {
        const QString why = archiveError(archive);
        zip_discard(archive);
        QFile::remove(partPath);
        raise(zipPath, why);
    }
    // rename() replaces an existing archive in one step.
    if (std::rename(QFile::encodeName(partPath).constData(),
                    QFile::encodeName(zipPath).constData()) != 0) {
        QFile::remove(partPath);
        raise(zipPath, QStringLiteral("cannot rename the finished archive"));
    }
    // The count of collected files, each of which was added.
    return static_cast<int>(files.size());
}
