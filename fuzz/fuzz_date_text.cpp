// The program's date fields ("yyyy-MM-dd", blanks around allowed). Any text
// either is no date or is a date that is written and read back unchanged.
#include "FuzzInput.h"
#include "platform/core/DateTexts.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QString text = QString::fromUtf8(input.all());
    const QDate date = parseDateText(text);
    if (!date.isValid())
        return 0;
    const QString written = dateText(date);
    if (parseDateText(written) != date || written.size() != 10)
        std::abort();
    if (!dateTimeText(QDateTime(date, QTime(0, 0))).startsWith(written))
        std::abort();
    return 0;
}
