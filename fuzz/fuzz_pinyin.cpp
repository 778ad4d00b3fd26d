// PinyinInitials and the play-list search built on it. The buffer gives the
// flags, the length limit, then the text: as GBK bytes, and decoded as UTF-8
// for the Unicode entry points.
#include "FuzzInput.h"
#include "player/IMCode.h"

#include <QStringList>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int flags = static_cast<signed char>(input.byte());
    const int maxLength = input.byte() - 8;
    const QByteArray text = input.rest();

    const QByteArray initials = PinyinInitials(text, flags, maxLength);
    if (initials.size() > std::max(0, maxLength) || (flags < 0 && !initials.isEmpty()))
        std::abort();
    const QString unicode = QString::fromUtf8(text);
    const QString fromUnicode = PinyinInitials(unicode, flags, maxLength);
    if (fromUnicode.size() > std::max(0, maxLength))
        std::abort();
    toGbk(unicode);

    // The search: each line a play-list name, the last one also typed.
    const QStringList names = unicode.split(QLatin1Char('\n'));
    const QStringList keys = pinyinSearchKeys(names);
    if (keys.size() != names.size())
        std::abort();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (keys[i] != pinyinSearchKey(names[i]) || keys[i].size() > kPinyinSearchLength)
            std::abort();
    const QString typed = names.back().left(8);
    const int found = findPinyinMatch(keys, typed, flags & 3);
    if (found >= 0 && (found < (flags & 3) || !keys[found].contains(typed.toUpper())))
        std::abort();
    return 0;
}
