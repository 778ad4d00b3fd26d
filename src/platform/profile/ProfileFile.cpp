#include "platform/profile/ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstring>
#include <utility>

namespace {

QString writeErrorText(const QString& path) {
    return QStringLiteral("Unable to write to ") + path;
}

// The file is worked on as bytes: a line is found with memchr and only the
// names that are compared and the one value returned are decoded, so reading
// or rewriting a key costs one pass over the file whatever its size, and the
// lines that are not touched go back into the file byte for byte.

// The blanks QString::trimmed() removes, as far as they are ASCII.
bool isAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isAscii(const char* begin, const char* end) {
    for (; begin != end; ++begin)
        if (static_cast<unsigned char>(*begin) >= 0x80)
            return false;
    return true;
}

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// A name asked for, trimmed, with its ASCII form when it has one.
struct Wanted {
    explicit Wanted(const QString& name) : text(name.trimmed()) {
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            latin1 = text.toLatin1();
        isAsciiName = ascii;
    }
    QString text;
    QByteArray latin1;
    bool isAsciiName = false;
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file as the lookup sees it.
struct Line {
    enum class Kind { Blank, Comment, Header, Entry };
    Kind kind = Kind::Blank;
    Span name;             // section name for a header, key name for an entry
    Span value;            // text after '='
    bool hasValue = false; // a key line without '=' has no value
};

// A byte order mark inside the file is a character like any other (only one
// at the very start is skipped, by LineWalker); QString::fromUtf8() would drop
// one at the start of every piece.
QString decode(const QByteArray& bytes, Span span) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.constData() + span.begin, span.end - span.begin));
}

// Classifies the line bytes[begin, end) (without its line end). Names and
// values are left untrimmed at the ends where a non-ASCII blank could stand;
// nameOf() and valueOf() trim them as QString::trimmed() does.
Line classify(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    const char* d = bytes.constData();
    Line line;
    while (begin < end && isAsciiBlank(d[begin]))
        ++begin;
    while (end > begin && isAsciiBlank(d[end - 1]))
        --end;
    if (begin == end)
        return line;
    if (static_cast<unsigned char>(d[begin]) >= 0x80) {
        // A line that starts with a non-ASCII character may start with a
        // Unicode blank; only then is it decoded to find its first character.
        const QString t = decode(bytes, {begin, end}).trimmed();
        if (t.isEmpty())
            return line;
        if (t.front() == QLatin1Char(';')) {
            line.kind = Line::Kind::Comment;
            return line;
        }
        if (t.front() == QLatin1Char('[')) {
            // Skip the decoded blanks: the '[' is the first byte of '['.
            while (d[begin] != '[')
                ++begin;
        }
    }
    if (d[begin] == ';') {
        line.kind = Line::Kind::Comment;
        return line;
    }
    if (d[begin] == '[') {
        // Anything after the closing bracket is ignored. A '[' without one is
        // an ordinary key line, as it is for the system's own reader.
        qsizetype close = end - 1;
        while (close > begin && d[close] != ']')
            --close;
        if (close > begin) {
            line.kind = Line::Kind::Header;
            line.name = {begin + 1, close};
            return line;
        }
    }
    line.kind = Line::Kind::Entry;
    const void* eq = std::memchr(d + begin, '=', static_cast<size_t>(end - begin));
    if (!eq) {
        line.name = {begin, end};
        return line;
    }
    const qsizetype at = static_cast<const char*>(eq) - d;
    line.name = {begin, at};
    line.value = {at + 1, end};
    line.hasValue = true;
    return line;
}

// Outside the section sought only headers matter; a line is looked at more
// closely only when it could be one (it starts with '[', perhaps after
// blanks that are not ASCII).
bool couldBeHeader(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    const char* d = bytes.constData();
    while (begin < end && isAsciiBlank(d[begin]))
        ++begin;
    return begin < end && (d[begin] == '[' || static_cast<unsigned char>(d[begin]) >= 0x80);
}

QString trimmedText(const QByteArray& bytes, Span span) {
    return decode(bytes, span).trimmed();
}

bool nameIs(const QByteArray& bytes, Span span, const Wanted& wanted) {
    const char* d = bytes.constData();
    if (wanted.isAsciiName && isAscii(d + span.begin, d + span.end)) {
        while (span.begin < span.end && isAsciiBlank(d[span.begin]))
            ++span.begin;
        while (span.end > span.begin && isAsciiBlank(d[span.end - 1]))
            --span.end;
        const qsizetype size = span.end - span.begin;
        return size == wanted.latin1.size() &&
               qstrnicmp(d + span.begin, wanted.latin1.constData(), size) == 0;
    }
    return sameName(trimmedText(bytes, span), wanted.text);
}

QString unquoted(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QString withoutTrailingBlanks(QString text) {
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
    return text;
}

constexpr char kBom[] = "\xEF\xBB\xBF";

// Walks the lines of a file: [begin, end) without the line end and without a
// '\r' before it; next is where the following line starts.
class LineWalker {
public:
    explicit LineWalker(const QByteArray& bytes) : m_bytes(bytes) {
        // Editors that add a mark to a file that has one leave two.
        for (int marks = 0; marks < 2 && bytes.mid(m_pos, 3) == kBom; ++marks)
            m_pos += 3;
    }
    bool next() {
        if (m_pos >= m_bytes.size())
            return false;
        begin = m_pos;
        const char* d = m_bytes.constData();
        const void* nl = std::memchr(d + m_pos, '\n', static_cast<size_t>(m_bytes.size() - m_pos));
        end = nl ? static_cast<const char*>(nl) - d : m_bytes.size();
        m_pos = nl ? end + 1 : end;
        next_ = m_pos;
        if (end > begin && d[end - 1] == '\r')
            --end;
        return true;
    }
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next_ = 0;

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

// The file as it is rewritten: without a byte order mark, every line ended by
// "\n" ("\r\n" becomes "\n", a last line without an end gets one).
QByteArray normalised(const QByteArray& bytes) {
    // The usual case costs no copy.
    if (!bytes.startsWith(kBom) && !bytes.contains('\r') &&
        (bytes.isEmpty() || bytes.endsWith('\n')))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 1);
    LineWalker lines(bytes);
    while (lines.next()) {
        out.append(bytes.constData() + lines.begin, lines.end - lines.begin);
        out.append('\n');
    }
    return out;
}

// Whether the permission bits allow writing for anybody. Checked from the
// bits rather than by trying, because root would be let through regardless.
bool hasAnyWriteBit(const QFileInfo& info) {
    return (info.permissions() &
            (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0;
}

} // namespace

ProfileWriteError::ProfileWriteError(const QString& path)
    : std::runtime_error(writeErrorText(path).toStdString()), m_path(path) {}

QString ProfileWriteError::message() const {
    return QString::fromUtf8(what());
}

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue, int bufferSize) const {
    QFile file(m_path);
    return valueIn(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), section, key,
                   defaultValue, bufferSize);
}

QString ProfileFile::valueIn(const QByteArray& bytes, const QString& section, const QString& key,
                             const QString& defaultValue, int bufferSize) {
    if (bufferSize <= 0)
        return {};
    const Wanted wantedSection(section);
    const Wanted wantedKey(key);

    QString result = withoutTrailingBlanks(defaultValue);
    LineWalker lines(bytes);
    bool inSection = false;
    while (lines.next()) {
        if (!inSection && !couldBeHeader(bytes, lines.begin, lines.end))
            continue;
        const Line line = classify(bytes, lines.begin, lines.end);
        if (line.kind == Line::Kind::Header) {
            // Only the first section of that name is searched.
            if (inSection)
                break;
            inSection = nameIs(bytes, line.name, wantedSection);
        } else if (inSection && line.kind == Line::Kind::Entry &&
                   nameIs(bytes, line.name, wantedKey)) {
            if (line.hasValue)
                result = unquoted(trimmedText(bytes, line.value));
            break;
        }
    }
    return result.left(bufferSize - 1);
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeStrings(section, {{key, value}});
}

void ProfileFile::writeStrings(const QString& section,
                               const QList<std::pair<QString, QString>>& values) {
    rewrite([&](const QByteArray& current) {
        QByteArray text = current;
        for (const auto& [key, value] : values)
            text = withValue(text, section, key, value);
        return text;
    });
}

QList<std::pair<QString, QString>> ProfileFile::entriesOf(const QString& section) const {
    QFile file(m_path);
    return entriesIn(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), section);
}

void ProfileFile::replaceSection(const QString& section,
                                 const QList<std::pair<QString, QString>>& values) {
    rewrite([&](const QByteArray& current) { return withSection(current, section, values); });
}

QList<std::pair<QString, QString>> ProfileFile::entriesIn(const QByteArray& bytes,
                                                          const QString& section) {
    const Wanted wantedSection(section);
    QList<std::pair<QString, QString>> entries;
    LineWalker lines(bytes);
    bool inSection = false;
    while (lines.next()) {
        if (!inSection && !couldBeHeader(bytes, lines.begin, lines.end))
            continue;
        const Line line = classify(bytes, lines.begin, lines.end);
        if (line.kind == Line::Kind::Header) {
            if (inSection)
                break;
            inSection = nameIs(bytes, line.name, wantedSection);
        } else if (inSection && line.kind == Line::Kind::Entry && line.hasValue) {
            entries.append(
                {trimmedText(bytes, line.name), unquoted(trimmedText(bytes, line.value))});
        }
    }
    return entries;
}

QByteArray ProfileFile::withSection(const QByteArray& file, const QString& section,
                                    const QList<std::pair<QString, QString>>& values) {
    const Wanted wantedSection(section);
    const QByteArray bytes = normalised(file);
    QByteArray newLines;
    for (const auto& [key, value] : values)
        newLines += key.trimmed().toUtf8() + '=' + value.toUtf8() + '\n';

    QByteArray text;
    text.reserve(bytes.size() + newLines.size() + 16);
    bool inSection = false;
    bool found = false;
    qsizetype insertAt = -1; // in `text`: after the section's last kept line
    qsizetype lastLineBegin = -1;
    LineWalker lines(bytes);
    while (lines.next()) {
        lastLineBegin = lines.begin;
        const QByteArrayView whole(bytes.constData() + lines.begin, lines.next_ - lines.begin);
        if (inSection || couldBeHeader(bytes, lines.begin, lines.end)) {
            const Line line = classify(bytes, lines.begin, lines.end);
            if (line.kind == Line::Kind::Header) {
                if (inSection)
                    inSection = false;
                else if (!found && nameIs(bytes, line.name, wantedSection)) {
                    inSection = found = true;
                    text.append(whole);
                    insertAt = text.size();
                    continue;
                }
            } else if (inSection) {
                // The old keys go; the section's other lines stay, and the
                // new keys come before the blank lines that end it.
                if (line.kind == Line::Kind::Entry)
                    continue;
                text.append(whole);
                if (line.kind != Line::Kind::Blank)
                    insertAt = text.size();
                continue;
            }
        }
        text.append(whole);
    }
    if (found) {
        text.insert(insertAt, newLines);
        return text;
    }
    if (lastLineBegin >= 0 &&
        classify(bytes, lastLineBegin, bytes.size() - 1).kind != Line::Kind::Blank)
        text += '\n';
    text += '[' + wantedSection.text.toUtf8() + "]\n";
    text += newLines;
    return text;
}

void ProfileFile::rewrite(const std::function<QByteArray(const QByteArray&)>& change) {
    const QFileInfo info(m_path);
    if (info.isDir() || (info.exists() && !hasAnyWriteBit(info)))
        throw ProfileWriteError(m_path);

    QByteArray current;
    if (info.exists()) {
        QFile file(m_path);
        // Rewriting a file we cannot read would lose its other lines.
        if (!file.open(QIODevice::ReadOnly))
            throw ProfileWriteError(m_path);
        current = file.readAll();
    }
    const QByteArray text = change(current);

    QSaveFile out(m_path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw ProfileWriteError(m_path);
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        throw ProfileWriteError(m_path);
    }
    if (!out.commit())
        throw ProfileWriteError(m_path);
}

QByteArray ProfileFile::withValue(const QByteArray& file, const QString& section,
                                  const QString& key, const QString& value) {
    const Wanted wantedSection(section);
    const Wanted wantedKey(key);
    const QByteArray bytes = normalised(file);

    // Where the new line goes: bytes [cutBegin, cutEnd) are replaced by it.
    qsizetype cutBegin = -1;
    qsizetype cutEnd = -1;
    QByteArray newLine;
    bool inSection = false;
    qsizetype lastLineBegin = -1;
    LineWalker lines(bytes);
    while (lines.next()) {
        lastLineBegin = lines.begin;
        if (!inSection && !couldBeHeader(bytes, lines.begin, lines.end))
            continue;
        const Line line = classify(bytes, lines.begin, lines.end);
        if (line.kind == Line::Kind::Header) {
            if (inSection)
                break;
            if (nameIs(bytes, line.name, wantedSection)) {
                inSection = true;
                cutBegin = cutEnd = lines.next_;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (line.kind == Line::Kind::Entry && nameIs(bytes, line.name, wantedKey)) {
            // The key keeps the spelling it has in the file.
            newLine = trimmedText(bytes, line.name).toUtf8();
            cutBegin = lines.begin;
            cutEnd = lines.next_;
            break;
        }
        // A new key goes before the blank lines that part this section from
        // the next one.
        if (line.kind != Line::Kind::Blank)
            cutBegin = cutEnd = lines.next_;
    }

    QByteArray text;
    if (cutBegin < 0) {
        text = bytes;
        if (lastLineBegin >= 0 &&
            classify(bytes, lastLineBegin, bytes.size() - 1).kind != Line::Kind::Blank)
            text += '\n';
        text += '[' + wantedSection.text.toUtf8() + "]\n";
        text += wantedKey.text.toUtf8() + '=' + value.toUtf8() + '\n';
    } else {
        if (newLine.isEmpty())
            newLine = wantedKey.text.toUtf8();
        newLine += '=' + value.toUtf8() + '\n';
        text.reserve(bytes.size() + newLine.size());
        text.append(bytes.constData(), cutBegin);
        text.append(newLine);
        text.append(bytes.constData() + cutEnd, bytes.size() - cutEnd);
    }
    return text;
}
