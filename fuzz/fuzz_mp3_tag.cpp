// The ID3 version 1 reader. The buffer is the end of an MP3 file; it is
// written to a file of its own and read back through ReadId3v1Tag, and each
// of its 30-byte pieces is decoded as a tag field.
#include "FuzzInput.h"
#include "player/Mp3Tag.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

namespace {

// Made before the clean-up at exit is registered, so it outlives it.
const QString& scratchFile() {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/kelvor-fuzz-mp3-%1.mp3").arg(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& bytes = input.all();

    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();

    Mp3Tag tag;
    if (!ReadId3v1Tag(scratchFile(), tag))
        std::abort(); // a readable regular file always gives a result
    const bool hasTag = bytes.size() >= 128 && bytes.right(128).startsWith("TAG");
    if (!hasTag && tag.comment != QString::fromUtf16(kNoMp3Tag))
        std::abort();
    for (const QString* text : {&tag.title, &tag.artist, &tag.album, &tag.comment})
        if (text->size() > 30 && hasTag)
            std::abort();
    if (tag.genre < 0 || tag.genre > 255 || GenreName(tag.genre).isEmpty())
        std::abort();

    for (qsizetype at = 0; at < bytes.size(); at += 30)
        DecodeTagText(bytes.mid(at, 30));
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratchFile();
    std::atexit([] { QFile::remove(scratchFile()); });
    return 0;
}
