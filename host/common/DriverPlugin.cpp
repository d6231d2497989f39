/*
 * Loads the driver library at run time and keeps its two exported functions as plain pointers.
 * load() has to succeed before create() and version() give anything but null and 0. Both pointers
 * are set or neither is, which is what isLoaded() relies on. defaultPath() only works out which
 * file to load and is independent of any loaded state.
 */
#include "DriverPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Set by the build from the install layout; this is the layout's default.
#ifndef VIGORVH_PLUGIN_DIR_FROM_BIN
#define VIGORVH_PLUGIN_DIR_FROM_BIN "../lib/vigorvh"
#endif

bool DriverPlugin::load(const QString &path)
{
    // Cleared before anything can fail, so that a failed second load() does not leave pointers
    // from the first.
    create_ = nullptr;
    version_ = nullptr;
    library_.setFileName(path);
    if (!library_.load()) {
        error_ = QStringLiteral("cannot load driver plug-in %1: %2").arg(path, library_.errorString());
        return false;
    }
    // The cast is unchecked: the typedefs in the class must match the signatures the plug-in
    // exports.
    create_ = reinterpret_cast<CreateFunction>(library_.resolve("create_drvlib"));
    version_ = reinterpret_cast<VersionFunction>(library_.resolve("drv_version"));
    if (!create_ || !version_) {
        const char *missing = !create_ ? "create_drvlib" : "drv_version";
        error_ = QStringLiteral("driver plug-in %1 does not export %2").arg(path, QLatin1String(missing));
        create_ = nullptr;
        version_ = nullptr;
        return false;
    }
    error_.clear();
    return true;
}

DrvInterface *DriverPlugin::create(const QString &name, DrvSerial *serial, DrvEthernet *ethernet) const
{
    return create_ ? create_(name, serial, ethernet) : nullptr;
}

int DriverPlugin::version() const
{
    return version_ ? version_() : 0;
}

QString DriverPlugin::defaultPath()
{
    const QString configured = qEnvironmentVariable("VIGORVH_PLUGIN");
    // Taken as given, without a check that the file exists, so that a wrong setting shows up as a
    // load error instead of being passed over.
    if (!configured.isEmpty())
        return configured;
    const QDir bin(QCoreApplication::applicationDirPath());
#if defined(Q_OS_WIN)
    return bin.filePath(QStringLiteral("vigorvh_driver.dll"));
#else
    const QString file = QStringLiteral("libvigorvh_driver.so");
    // The install layout this program was configured for comes first; the
    // plain lib/vigorvh covers a tree installed with another libdir, ../lib
    // the build tree.
    const QStringList candidates{
        QStringLiteral(VIGORVH_PLUGIN_DIR_FROM_BIN "/") + file,
        QStringLiteral("../lib/vigorvh/") + file,
        QStringLiteral("../lib/") + file,
    };
    // Candidates are relative to the program's folder, not the working directory. With the default
    // layout and a program in /usr/bin, the first is /usr/lib/vigorvh/libvigorvh_driver.so.
    for (const QString &candidate : candidates) {
        const QFileInfo info(bin.filePath(candidate));
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QFileInfo(bin.filePath(candidates.first())).absoluteFilePath();
#endif
}
