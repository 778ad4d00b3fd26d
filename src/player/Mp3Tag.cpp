/*
 * Reads the 128-byte ID3v1 block at the end of an MP3 file and turns its fixed-width fields into
 * an Mp3Tag. ReadId3v1Tag opens the file through a descriptor and slices the block with field.
 * field cuts each slice at its first zero byte and hands it to DecodeTagText, which picks UTF-8,
 * GB18030 or Latin-1. GenreName turns the genre byte into a name from kGenres.
 */
#include "player/Mp3Tag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include <array>

namespace {

// The block is "TAG", then title, artist and album (30 bytes each), year (4), comment (30) and one
// genre byte, at the very end of the file.
constexpr qint64 kTagSize = 128;

// The genre names by number. From 84 on they sit one number lower than in
// the common ID3v1 list: there is no name between Swing and Bebob.
constexpr std::array<const char*, 115> kGenres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk/Rock",
    "National Folk",
    "Swing",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
};

// A field's bytes up to its first zero byte.
QString field(const QByteArray& tag, int offset, int length) {
    // Example: a title of "Song" followed by zero bytes decodes to "Song".
    QByteArray bytes = tag.mid(offset, length);
    const auto zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return DecodeTagText(bytes);
}

} // namespace

QString DecodeTagText(const QByteArray& bytes) {
    // UTF-8 is tried first, and plain ASCII passes it unchanged; bytes that are not valid UTF-8
    // fall through to the next decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    // isValid is false when no GB18030 codec is available. In that case, or on a GB18030 error,
    // Latin-1 maps every byte, so some text always comes back.
    if (gb.isValid()) {
        text = gb.decode(bytes);
        if (!gb.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

bool ReadId3v1Tag(const QString& path, Mp3Tag& tag) {
    // Only a regular file is read: opening a named pipe would wait for a
    // writer for ever. The check is made on the opened descriptor, so the
    // name cannot change in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile file;
    // Once the QFile holds the descriptor with AutoCloseHandle it closes it when destroyed, so the
    // returns below need no ::close; only a failed open still needs one.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const qint64 size = file.size();
    QByteArray bytes;
    // A file shorter than 128 bytes leaves bytes empty and is read as having no tag, which is not
    // a failure.
    if (size >= kTagSize) {
        if (!file.seek(size - kTagSize))
            return false;
        bytes = file.read(kTagSize);
        if (bytes.size() != kTagSize)
            return false;
    }
    // Cleared only after the reads succeed, so a failed read leaves the caller's tag untouched.
    tag = Mp3Tag{};
    if (!bytes.startsWith("TAG")) {
        // No tag still returns true, with kNoMp3Tag as the comment and every other field empty.
        tag.comment = QString::fromUtf16(kNoMp3Tag);
        return true;
    }
    tag.title = field(bytes, 3, 30);
    tag.artist = field(bytes, 33, 30);
    tag.album = field(bytes, 63, 30);
    tag.year = field(bytes, 93, 4);
    tag.comment = field(bytes, 97, 30);
    // Read unsigned, 0 to 255, so GenreName never gets a negative number from a tag.
    tag.genre = static_cast<unsigned char>(bytes.at(127));
    return true;
}

QString GenreName(int number) {
    if (number >= 0 && number < static_cast<int>(kGenres.size()))
        return QString::fromLatin1(kGenres[static_cast<size_t>(number)]);
    // Example: 84 gives "Bebob"; 255, a negative number or any number past the table comes back as
    // its digits.
    return QString::number(number);
}
