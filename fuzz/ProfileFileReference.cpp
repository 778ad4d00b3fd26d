// The plain way to apply the profile-file rules: decode the whole file,
// split it into lines and rebuild it. Slow on big files, but short enough to
// trust; the settings-file fuzzer and benchmark hold ProfileFile against it.
#include "ProfileFileReference.h"

#include <QStringList>
#include <utility>

namespace {

// One line of the file as the lookup sees it.
struct ParsedLine {
    enum class Kind { Blank, Comment, Header, Entry };
    Kind kind = Kind::Blank;
    QString name;          // section name for a header, key name for an entry
    QString value;         // trimmed text after '='
    bool hasValue = false; // a key line without '=' has no value
};

ParsedLine parseLine(const QString& text) {
    ParsedLine line;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return line;
    if (t.startsWith(QLatin1Char(';'))) {
        line.kind = ParsedLine::Kind::Comment;
        return line;
    }
    if (t.startsWith(QLatin1Char('['))) {
        // Anything after the closing bracket is ignored. A '[' without one is
        // an ordinary key line, as it is for the system's own reader.
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = ParsedLine::Kind::Header;
            line.name = t.mid(1, close - 1).trimmed();
            return line;
        }
    }
    line.kind = ParsedLine::Kind::Entry;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0) {
        line.name = t;
        return line;
    }
    line.name = t.left(eq).trimmed();
    line.value = t.mid(eq + 1).trimmed();
    line.hasValue = true;
    return line;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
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

QStringList splitLines(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end does not open one more line.
    if (lines.back().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace

QString referenceValueIn(const QByteArray& file, const QString& section, const QString& key,
                         const QString& defaultValue, int bufferSize) {
    if (bufferSize <= 0)
        return {};
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();

    QString result = withoutTrailingBlanks(defaultValue);
    bool inSection = false;
    for (const QString& text : splitLines(file)) {
        const ParsedLine line = parseLine(text);
        if (line.kind == ParsedLine::Kind::Header) {
            if (inSection)
                break;
            inSection = sameName(line.name, wantedSection);
        } else if (inSection && line.kind == ParsedLine::Kind::Entry &&
                   sameName(line.name, wantedKey)) {
            if (line.hasValue)
                result = unquoted(line.value);
            break;
        }
    }
    return result.left(bufferSize - 1);
}

QByteArray referenceWithValue(const QByteArray& file, const QString& section, const QString& key,
                              const QString& value) {
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    QStringList lines = splitLines(file);

    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine line = parseLine(lines.at(i));
        if (line.kind == ParsedLine::Kind::Header && sameName(line.name, wantedSection)) {
            header = i;
            break;
        }
    }

    if (header < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + wantedSection + QLatin1Char(']'));
        lines.append(wantedKey + QLatin1Char('=') + value);
    } else {
        qsizetype lastOfSection = header;
        bool replaced = false;
        for (qsizetype i = header + 1; i < lines.size(); ++i) {
            const ParsedLine line = parseLine(lines.at(i));
            if (line.kind == ParsedLine::Kind::Header)
                break;
            if (line.kind == ParsedLine::Kind::Entry && sameName(line.name, wantedKey)) {
                lines[i] = line.name + QLatin1Char('=') + value;
                replaced = true;
                break;
            }
            if (line.kind != ParsedLine::Kind::Blank)
                lastOfSection = i;
        }
        if (!replaced)
            lines.insert(lastOfSection + 1, wantedKey + QLatin1Char('=') + value);
    }

    QString text;
    for (const QString& line : std::as_const(lines)) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}
