#pragma once

#include <QByteArray>
#include <QString>

// The profile-file rules applied the plain way (the whole file decoded, split
// into lines and rebuilt), as an oracle for ProfileFile::valueIn() and
// ProfileFile::withValue(). For a file of valid UTF-8 both must agree.
QString referenceValueIn(const QByteArray& file, const QString& section, const QString& key,
                         const QString& defaultValue, int bufferSize = 2048);
QByteArray referenceWithValue(const QByteArray& file, const QString& section, const QString& key,
                              const QString& value);
