// The settings-file reader and writer. The buffer is the file's bytes. It is
// read and rewritten for the program's own names and for names taken from
// the file itself; for valid UTF-8 the results must equal those of the plain
// implementation, and a value written must read back.
#include "FuzzInput.h"
#include "ProfileFileReference.h"
#include "platform/profile/ProfileFile.h"

#include <QStringList>
#include <cstdlib>

namespace {

// Names that need no quoting: what is written under them reads back.
bool isPlainName(const QString& name, bool section) {
    const QString t = name.trimmed();
    return !t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('[')) &&
           !t.contains(QLatin1Char('=')) && !t.contains(QLatin1Char('\n')) &&
           !t.contains(QLatin1Char('\r')) && !(section && t.contains(QLatin1Char(']')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& file = input.all();
    const bool utf8 = isValidUtf8(file);

    // Names from the file's first lines, as a user would write them.
    FuzzInput names(data, size);
    const QString own1 = QString::fromUtf8(names.line().left(24));
    const QString own2 = QString::fromUtf8(names.line().left(24));
    const QStringList sections = {QStringLiteral("judge"), QStringLiteral(" JUDGE "),
                                  QString::fromUtf8("设置"), own1.mid(1, own1.size() - 2), own2};
    const QStringList keys = {QStringLiteral("strjrmm"), QStringLiteral("K"), QString(),
                              own2.section(QLatin1Char('='), 0, 0), own1};
    const QString value = QString::fromUtf8("v=1 \xE5\x80\xBC");
    const int buffer = static_cast<int>(size % 7) - 1;

    for (const QString& section : sections) {
        for (const QString& key : keys) {
            const QString got = ProfileFile::valueIn(file, section, key, QStringLiteral("DEF "));
            const QString cut =
                ProfileFile::valueIn(file, section, key, QStringLiteral("D"), buffer);
            if (buffer <= 0 ? !cut.isEmpty() : cut.size() > buffer - 1)
                std::abort();
            const QByteArray rewritten = ProfileFile::withValue(file, section, key, value);
            if (utf8) {
                if (got != referenceValueIn(file, section, key, QStringLiteral("DEF ")))
                    std::abort();
                if (rewritten != referenceWithValue(file, section, key, value))
                    std::abort();
            }
            if (isPlainName(section, true) && isPlainName(key, false) &&
                ProfileFile::valueIn(rewritten, section, key, {}) != value)
                std::abort();
        }
    }
    return 0;
}
