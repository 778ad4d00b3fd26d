/*
 * Converts network camera records to and from one-line values in the settings file and keeps the
 * list in one section through ProfileFile. encode() writes the five fields, percent-encoded, then
 * adds recording and sub only when they differ from what an entry without them means. decode()
 * splits a value at '&' and takes each part's key up to its first '='. load() decodes the
 * section's entries in file order and drops nameless or repeated names. save() renumbers the keys
 * and replaces the section.
 */
#include "settings/CameraSettings.h"

#include "platform/profile/ProfileFile.h"

#include <QStringDecoder>
#include <QUrl>

namespace CameraSettings {

namespace {

// Auto, and any value outside the listed cases, gives "auto".
QString transportText(NetworkCamera::Transport transport) {
    switch (transport) {
    case NetworkCamera::Transport::Tcp:
        return QStringLiteral("tcp");
    case NetworkCamera::Transport::Udp:
        return QStringLiteral("udp");
    case NetworkCamera::Transport::Auto:
        break;
    }
    return QStringLiteral("auto");
}

// Matching ignores case. Any other text, empty included, gives Auto.
NetworkCamera::Transport transportOf(const QString& text) {
    if (text.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0)
        return NetworkCamera::Transport::Tcp;
    if (text.compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0)
        return NetworkCamera::Transport::Udp;
    return NetworkCamera::Transport::Auto;
}

// Every character but letters, digits and "-._~" encoded, so that no '&',
// '=', ';', '%', quote or blank of a field can be taken for anything else.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A byte order mark at the start of a field is a character of it (a
// password pasted from a file can begin with one); QUrl::fromPercentEncoding()
// would drop it.
QString decoded(const QString& text) {
    // ConvertInitialBom keeps a leading byte order mark as a character. Stateless makes each call
    // independent of the one before.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
    return utf8.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

QString encode(const NetworkCamera& camera) {
    // The transport is not encoded, because transportText() yields only three plain words.
    QString value = QStringLiteral("name=%1&address=%2&user=%3&password=%4&transport=%5")
                        .arg(encoded(camera.name), encoded(camera.address), encoded(camera.user),
                             encoded(camera.password), transportText(camera.transport));
    // Older versions read an entry without these two as it always was.
    if (camera.recording == NetworkCamera::Recording::Passthrough)
        value += QStringLiteral("&recording=copy");
    if (!camera.subAddress.isEmpty())
        value += QStringLiteral("&sub=") + encoded(camera.subAddress);
    return value;
}

NetworkCamera decode(const QString& value) {
    NetworkCamera camera;
    // Field values are encoded, so every '&' here separates parts. For example, "name=a%26b" gives
    // the name "a&b".
    const QStringList parts = value.split(QLatin1Char('&'));
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // A part without '=', or with an empty key, is skipped. A later part with the same key
        // overwrites an earlier one, and unknown keys are ignored.
        if (eq <= 0)
            continue;
        // Keys are trimmed and lowercased, so " Name =x" still sets the name.
        const QString key = part.left(eq).trimmed().toLower();
        const QString field = decoded(part.mid(eq + 1));
        if (key == QLatin1String("name"))
            camera.name = field.trimmed();
        else if (key == QLatin1String("address"))
            camera.address = field.trimmed();
        else if (key == QLatin1String("user"))
            camera.user = field;
        else if (key == QLatin1String("password"))
            camera.password = field;
        else if (key == QLatin1String("transport"))
            camera.transport = transportOf(field.trimmed());
        else if (key == QLatin1String("recording"))
            camera.recording =
                field.trimmed().compare(QLatin1String("copy"), Qt::CaseInsensitive) == 0
                    ? NetworkCamera::Recording::Passthrough
                    : NetworkCamera::Recording::Recompress;
        else if (key == QLatin1String("sub"))
            camera.subAddress = field.trimmed();
    }
    // Keys that did not appear leave the fields at NetworkCamera's defaults.
    return camera;
}

std::vector<NetworkCamera> load(const QString& settingsPath) {
    std::vector<NetworkCamera> cameras;
    const ProfileFile file(settingsPath);
    // The key names in the file are not used; only the order of the entries and their values
    // count.
    for (const auto& [key, value] : file.entriesOf(QString::fromUtf16(kSection))) {
        NetworkCamera camera = decode(value);
        if (camera.name.isEmpty())
            continue;
        bool taken = false;
        // The comparison ignores case and runs against the cameras kept so far, so the first of
        // "Gate" and "gate" wins.
        for (const NetworkCamera& c : cameras)
            taken = taken || c.name.compare(camera.name, Qt::CaseInsensitive) == 0;
        if (!taken)
            cameras.push_back(std::move(camera));
    }
    return cameras;
}

void save(const QString& settingsPath, const std::vector<NetworkCamera>& cameras) {
    QList<std::pair<QString, QString>> values;
    int n = 0;
    for (const NetworkCamera& camera : cameras)
        values.append({QStringLiteral("camera%1").arg(++n), encode(camera)});
    ProfileFile(settingsPath).replaceSection(QString::fromUtf16(kSection), values);
}

} // namespace CameraSettings
