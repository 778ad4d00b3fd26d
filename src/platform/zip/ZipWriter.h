#pragma once

#include <QString>
#include <stdexcept>

// An archive could not be written: the folder cannot be read, a file cannot
// be added, or the archive cannot be closed (a full disk). what() names the
// archive and libzip's reason.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a zip archive (deflate) of the files of one folder that match a
// name mask such as "*.jpg" (case not mattering), entries under their bare
// file names with no folder part. With recurse, the files of every subfolder
// match too, still under bare names; when two files share a name, the first
// in the walk (the folder's own files before its subfolders, each by name)
// is kept and the other left out. Only regular files are taken; symbolic
// links are not followed.
//
// The archive is written beside its final name and renamed over it when
// complete, so a file under that name is always a whole archive (an existing
// one is replaced). With no matching file nothing is written and the result
// is 0.
//
// Any thread; no state.
class ZipWriter {
public:
    // Returns the number of files written; throws ZipError.
    static int zipFolder(const QString& zipPath, const QString& folder, const QString& mask,
                         bool recurse);
};
