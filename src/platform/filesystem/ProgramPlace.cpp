/*
 * Chooses and prepares the folder a run keeps its data in. forRun resolves the program file's real
 * path and tests whether its folder can be written with access(2). decide() then picks either the
 * program's own folder or the user's data folder. prepare() acts only for the user's data folder:
 * it makes it with dat/ and copies in the empty database.
 */
#include "platform/filesystem/ProgramPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <unistd.h>

namespace ProgramPlaces {

namespace {

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

bool isSystemFolder(const QString& folder) {
    static const QStringList kSystem = {
        QStringLiteral("/usr"),    QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/lib"),    QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/etc"),   QStringLiteral("/boot")};
    const QString clean = QDir::cleanPath(folder);
    for (const QString& system : kSystem) {
        // Matches whole path parts: /usr and /usr/local count, /usrdata does not.
        if (clean == system || clean.startsWith(system + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString userDataFolder(const QString& xdgDataHome, const QString& home) {
    // A relative or empty XDG_DATA_HOME is ignored. For example, home /home/a gives
    // /home/a/.local/share/kelvor/.
    const QString base = QDir::isAbsolutePath(xdgDataHome)
                             ? xdgDataHome
                             : withSlash(home) + QStringLiteral(".local/share");
    return withSlash(QDir::cleanPath(base)) + QStringLiteral("kelvor/");
}

ProgramPlace decide(const QString& programFile, bool folderWritable, const QString& xdgDataHome,
                    const QString& home) {
    const QString own = QFileInfo(programFile).absolutePath();
    ProgramPlace place;
    // Both tests must pass. A writable system folder, such as root running a program in /usr/bin,
    // still gets the user's data folder.
    if (!isSystemFolder(own) && folderWritable) {
        place.folder = withSlash(own);
        return place;
    }
    place.folder = userDataFolder(xdgDataHome, home);
    place.userData = true;
    // An installed program finds its empty database in <prefix>/share/kelvor,
    // a program in a folder of its own that it cannot write beside itself.
    place.emptyDatabase = isSystemFolder(own)
                              ? QDir::cleanPath(own + QStringLiteral("/../share/kelvor/dzxcb.mdb"))
                              : withSlash(own) + QStringLiteral("dat/dzxcb.mdb");
    return place;
}

ProgramPlace forRun(const QString& programFile) {
    QFileInfo info(programFile);
    // A link to the program is followed so that the real file's folder decides. canonicalFilePath
    // is empty when the file cannot be resolved, so the absolute path is used then.
    const QString resolved =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray folder = QFile::encodeName(QFileInfo(resolved).absolutePath());
    const bool writable = ::access(folder.constData(), W_OK) == 0;
    return decide(resolved, writable, qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

QString prepare(const ProgramPlace& place) {
    if (!place.userData)
        return {};
    const QString dat = place.folder + QStringLiteral("dat");
    // Checked before mkpath so that only a folder made by this call has its permissions narrowed;
    // an existing folder keeps its own.
    const bool isNew = !QFileInfo::exists(place.folder);
    if (!QDir().mkpath(dat))
        return QStringLiteral("cannot make the folder %1").arg(dat);
    // The settings file in it holds the cameras' and the mail account's
    // passwords: a new data folder is the user's alone.
    if (isNew)
        QFile::setPermissions(place.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString database = dat + QStringLiteral("/dzxcb.mdb");
    if (QFileInfo::exists(database))
        return {};
    QFile source(place.emptyDatabase);
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the empty database %1: %2")
            .arg(place.emptyDatabase, source.errorString());
    QSaveFile target(database);
    if (!target.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(database, target.errorString());
    // The whole file is read into memory. Read errors and short writes are caught before commit()
    // renames the temporary file into place.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError || target.write(bytes) != bytes.size())
        return QStringLiteral("cannot copy the empty database to %1").arg(database);
    if (!target.commit())
        return QStringLiteral("cannot write %1: %2").arg(database, target.errorString());
    return {};
}

} // namespace ProgramPlaces
