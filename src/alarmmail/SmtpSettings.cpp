/*
 * Maps the six [smtp] keys to an SmtpAccount through ProfileFile, opening the file afresh on each
 * call. read fills missing values with defaults: port from security, from from user. load picks
 * the file account or builtIn by whether the host is non-empty. save quotes values that reading
 * would otherwise change.
 */
#include "alarmmail/SmtpSettings.h"

#include "platform/profile/ProfileFile.h"

namespace {

const QString kSection = QStringLiteral("smtp");

// Reading trims the blanks around a value and takes a value between a pair
// of quotes without them; a value that would lose either (a password "  pw"
// or "'pw'") goes between double quotes, which reading takes off again.
QString asWritten(const QString& value) {
    const QString trimmed = value.trimmed();
    const bool quoted =
        trimmed.size() >= 2 &&
        (trimmed.front() == QLatin1Char('"') || trimmed.front() == QLatin1Char('\'')) &&
        trimmed.back() == trimmed.front();
    // "pw" is written as it is. "  pw" becomes "\"  pw\"" and "'pw'" becomes "\"'pw'\""; reading
    // takes off the outer pair and gives back the value given.
    if (trimmed.size() == value.size() && !quoted)
        return value;
    // The untrimmed value goes inside the quotes, so its end blanks survive.
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

SmtpAccount SmtpSettings::builtIn() {
    SmtpAccount a;
    a.host = QStringLiteral("smtp.kelvor.invalid");
    a.port = 25;
    a.user = QStringLiteral("kelvoralarm");
    a.password = QStringLiteral("20080615");
    a.from = QStringLiteral("kelvoralarm@kelvor.invalid");
    a.security = SmtpAccount::Security::None;
    return a;
}

bool SmtpSettings::present(const QString& settingsPath) {
    return !ProfileFile(settingsPath).readString(kSection, QStringLiteral("host"), {}).isEmpty();
}

SmtpAccount SmtpSettings::read(const QString& settingsPath) {
    const ProfileFile file(settingsPath);
    const auto value = [&file](const char* key) {
        return file.readString(kSection, QString::fromLatin1(key), {});
    };
    SmtpAccount a;
    a.host = value("host");
    a.user = value("user");
    a.password = value("password");
    // Parsed before the port, because the default port depends on it.
    a.security = parseSecurity(value("security"));
    bool ok = false;
    const int port = value("port").toInt(&ok);
    // A port of "abc", "0" or "70000" with security ssl reads as 465.
    a.port = ok && port > 0 && port <= 65535 ? port : defaultPort(a.security);
    a.from = value("from");
    if (a.from.isEmpty())
        a.from = a.user;
    return a;
}

SmtpAccount SmtpSettings::load(const QString& settingsPath) {
    return present(settingsPath) ? read(settingsPath) : builtIn();
}

void SmtpSettings::save(const QString& settingsPath, const SmtpAccount& a) {
    ProfileFile file(settingsPath);
    file.writeString(kSection, QStringLiteral("host"), asWritten(a.host));
    file.writeString(kSection, QStringLiteral("port"), QString::number(a.port));
    file.writeString(kSection, QStringLiteral("user"), asWritten(a.user));
    file.writeString(kSection, QStringLiteral("password"), asWritten(a.password));
    file.writeString(kSection, QStringLiteral("from"), asWritten(a.from));
    file.writeString(kSection, QStringLiteral("security"), securityText(a.security));
}

QString SmtpSettings::securityText(SmtpAccount::Security security) {
    switch (security) {
    case SmtpAccount::Security::None:
        return QStringLiteral("none");
    case SmtpAccount::Security::StartTls:
        return QStringLiteral("starttls");
    case SmtpAccount::Security::Ssl:
        return QStringLiteral("ssl");
    // Unknown is written as "unknown", which parseSecurity maps back to Unknown, so saving keeps
    // an unusable account unusable.
    case SmtpAccount::Security::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

SmtpAccount::Security SmtpSettings::parseSecurity(const QString& text) {
    const QString t = text.trimmed().toLower();
    // An empty or missing value means no security, not Unknown.
    if (t.isEmpty() || t == QLatin1String("none"))
        return SmtpAccount::Security::None;
    if (t == QLatin1String("starttls"))
        return SmtpAccount::Security::StartTls;
    if (t == QLatin1String("ssl"))
        return SmtpAccount::Security::Ssl;
    return SmtpAccount::Security::Unknown;
}

int SmtpSettings::defaultPort(SmtpAccount::Security security) {
    switch (security) {
    case SmtpAccount::Security::StartTls:
        return 587;
    case SmtpAccount::Security::Ssl:
        return 465;
    case SmtpAccount::Security::None:
    // Unknown gets port 25 like None; the account is still unusable because of its security.
    case SmtpAccount::Security::Unknown:
        break;
    }
    return 25;
}
