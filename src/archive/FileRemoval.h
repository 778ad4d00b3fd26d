#pragma once

#include <QString>

// Deleting recording and snapshot files.

// Makes a file writable for its owner and keeps its other permission bits:
// a read-only file is one the user protected, and the archive clears that
// before deleting it. Nothing happens to a path that is not a file.
void ClearFileAttributes(const QString& path);

// Deletes a regular file (or a link to one). False when it is still there
// afterwards or when the path names something that is not a regular file
// (a folder, a device); a path where nothing exists is false as well.
bool deleteFile(const QString& path);
