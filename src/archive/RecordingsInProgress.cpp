/*
 * Turns the statement's path list into a set, dropping duplicate paths.
 */
#include "archive/RecordingsInProgress.h"

#include "store/Recordings.h"

QSet<QString> pathsBeingWritten(Tdbhouse& db) {
    const QStringList paths = store::pathsOfRecordingsBeingWritten(db);
    return QSet<QString>(paths.cbegin(), paths.cend());
}
