/*
 * Maps strgs to a codec ignoring case and back; only "xvid" and "msvc" count as known.
 */
#include "settings/CodecName.h"

CodecChoice codecOf(const QString& strgs) {
    if (strgs.compare(QLatin1String("xvid"), Qt::CaseInsensitive) == 0)
        return {CodecSetting::Xvid, true};
    return {CodecSetting::Msvc, strgs.compare(QLatin1String("msvc"), Qt::CaseInsensitive) == 0};
}

QString codecName(CodecSetting codec) {
    return codec == CodecSetting::Xvid ? QStringLiteral("Xvid") : QStringLiteral("msvc");
}
