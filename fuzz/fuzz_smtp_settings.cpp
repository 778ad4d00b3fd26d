// The mail account of the settings file ([smtp]). The buffer is the file's
// bytes. What the file gives is sane (a port, a sender when there is a user,
// the built-in account exactly when there is no host); saving what was read
// reads back the same, touches no other key and is not changed by saving it
// again (but for the carriage returns withoutCarriageReturns() explains). The
// buffer's lines are also taken as an account the user enters in
// the dialog, which is saved into the same file and must read back as given.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "SettingsFileChecks.h"
#include "alarmmail/SmtpSettings.h"
#include "platform/profile/ProfileFile.h"

#include <QStringList>
#include <cstdlib>

namespace {

// The longest value the settings file gives back (its reading buffer).
constexpr qsizetype kLongestValue = 2047;

bool operator==(const SmtpAccount& a, const SmtpAccount& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.from == b.from && a.security == b.security;
}

bool isAccountKey(const QString& key) {
    static const QStringList keys{QStringLiteral("host"), QStringLiteral("port"),
                                  QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("from"), QStringLiteral("security")};
    for (const QString& k : keys)
        if (key.compare(k, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isSmtpSection(const QString& name) {
    return name.trimmed().compare(QLatin1String("smtp"), Qt::CaseInsensitive) == 0;
}

// The keys of these sections but the account's six of [smtp].
QList<std::pair<QString, QString>> otherKeys(const QByteArray& file, const QStringList& sections) {
    QList<std::pair<QString, QString>> keys;
    for (const QString& section : sections) {
        const bool smtp = isSmtpSection(section);
        for (const auto& [key, value] : ProfileFile::entriesIn(file, section))
            if (!smtp || !isAccountKey(key))
                keys.append({section + QLatin1Char('/') + key, value});
    }
    return keys;
}

void checkOthersKept(const QByteArray& before, const QByteArray& after) {
    const QStringList sections = sectionNames({before, after});
    if (otherKeys(before, sections) != otherKeys(after, sections))
        std::abort();
}

void checkRead(const QString& path) {
    const SmtpAccount a = SmtpSettings::read(path);
    if (a.port < 1 || a.port > 65535 || (a.from.isEmpty() && !a.user.isEmpty()))
        std::abort();
    if (SmtpSettings::parseSecurity(SmtpSettings::securityText(a.security)) != a.security)
        std::abort();
    const bool present = SmtpSettings::present(path);
    if (present != !a.host.isEmpty())
        std::abort();
    if (!(SmtpSettings::load(path) == (present ? a : SmtpSettings::builtIn())))
        std::abort();
}

// A line of the buffer as a text the file keeps whole: at most its reading
// buffer, and not cut inside a character.
QString fieldOf(FuzzInput& input) {
    QString text = QString::fromUtf8(input.line()).left(kLongestValue);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// An account as the dialog gives it: any one-line texts, any port and
// security.
SmtpAccount enteredAccount(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    SmtpAccount a;
    a.host = fieldOf(input);
    a.user = fieldOf(input);
    a.password = fieldOf(input);
    a.from = fieldOf(input);
    const QByteArray choice = input.line();
    const int k = choice.isEmpty() ? 0 : static_cast<unsigned char>(choice[0]);
    a.security = static_cast<SmtpAccount::Security>(k % 4);
    a.port = choice.size() > 1 ? (k << 8 | static_cast<unsigned char>(choice[1])) : 0;
    return a;
}

// What reading gives for an account saved as `a`.
SmtpAccount asRead(SmtpAccount a) {
    if (a.port < 1 || a.port > 65535)
        a.port = SmtpSettings::defaultPort(a.security);
    if (a.from.isEmpty())
        a.from = a.user;
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& file = input.all();
    const QString path = scratchFile(QStringLiteral("kelvor.ini"));
    writeBytes(path, file);
    checkRead(path);
    const SmtpAccount read = SmtpSettings::read(path);
    SmtpSettings::save(path, read);
    const QByteArray saved = bytesOf(path);
    if (!(SmtpSettings::read(path) == read))
        std::abort();
    checkOthersKept(file, saved);
    checkRead(path);
    SmtpSettings::save(path, read);
    if (withoutCarriageReturns(bytesOf(path)) != withoutCarriageReturns(saved))
        std::abort();

    const SmtpAccount entered = enteredAccount(data, size);
    SmtpSettings::save(path, entered);
    if (!(SmtpSettings::read(path) == asRead(entered)))
        std::abort();
    checkOthersKept(file, bytesOf(path));
    checkRead(path);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeScratchFolder();
    return 0;
}
