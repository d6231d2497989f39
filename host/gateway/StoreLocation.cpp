/*
 * Picks the path of the store's file and makes folders only for a place it chose itself. A
 * configured path ends the search at once; otherwise resolve() asks stateFolder(), which goes
 * through the environment variables in turn. An empty folder name means failure on the way back
 * up, with the reason in *error.
 */
#include "StoreLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Each missing folder of path made with mode 0700 (not the umask's).
bool makeFolders(const QString &path, QString *error)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        // Built up from the root, so path has to be absolute.
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        // EEXIST also comes for a plain file of that name, hence the isDir() check before going
        // on.
        if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) {
            if (QFileInfo(at).isDir())
                continue;
            *error = QStringLiteral("%1 is not a folder").arg(at);
            return false;
        }
        *error = QStringLiteral("cannot make the folder %1: %2").arg(at, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
} // namespace

QString StoreLocation::stateFolder(QString *error)
{
    // The variable may list several folders: of /var/lib/a:/var/lib/b the first is taken.
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!systemd.isEmpty())
        return systemd;   // made by systemd, with the unit's mode
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset, as an empty one does.
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home)) {
            *error = QStringLiteral("no state folder: neither STATE_DIRECTORY, XDG_STATE_HOME nor HOME is set; "
                                    "give store.path, or store: false");
            return QString();
        }
        base = home + QStringLiteral("/.local/state");
    }
    const QString folder = QDir::cleanPath(base + QStringLiteral("/vigorvh-gateway"));
    return makeFolders(folder, error) ? folder : QString();
}

bool StoreLocation::resolve(const StoreConfig &config, QString *path, QString *error)
{
    if (!config.path.isEmpty()) {
        *path = config.path;
        return true;
    }
    const QString folder = stateFolder(error);
    if (folder.isEmpty())
        return false;
    *path = folder + QLatin1Char('/') + QLatin1String(kFileName);
    return true;
}
