#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <unistd.h>

// A folder of this process for the files a fuzzer writes: in /dev/shm when
// there is one, so that thousands of rewritten and synced files stay in
// memory. Call makeScratchFolder() from LLVMFuzzerInitialize; the folder is
// removed with what it holds at exit (a run stopped by a finding leaves its
// few kilobytes behind).
inline const QString& scratchFolder() {
    static const QString path =
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                   : QDir::tempPath()) +
        QStringLiteral("/kelvor-fuzz-%1").arg(::getpid());
    return path;
}

inline void makeScratchFolder() {
    // Made before the clean-up at exit is registered, so it outlives it.
    if (!QDir().mkpath(scratchFolder()))
        std::abort();
    std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
}

inline QString scratchFile(const QString& name) {
    return scratchFolder() + QLatin1Char('/') + name;
}

// A scratch file's bytes, and writing them. A failure is the machine's, not
// the code's under test, but stops the fuzzer all the same.
inline QByteArray bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}
