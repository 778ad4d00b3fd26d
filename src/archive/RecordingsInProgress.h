#pragma once

#include <QSet>
#include <QString>

class Tdbhouse;

// The files of the recordings being written (avib rows with wjid 0). A
// finished row can name the same file when monitoring was stopped and
// started again within one second (file names go by the second); such a
// file belongs to the running recording and is never deleted for the
// finished row. Throws DbError when the statement fails.
QSet<QString> pathsBeingWritten(Tdbhouse& db);
