/*
 * Loads a driver library at run time and resolves its two exported functions, which create() and
 * version() then call. Without a successful load() they return null and 0.
 */
#include "DriverPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

bool DriverPlugin::load(const QString &path)
{
    // Cleared first, so that a failed load leaves no pointers from an earlier one.
    create_ = nullptr;
    version_ = nullptr;
    library_.setFileName(path);
    if (!library_.load()) {
        error_ = QStringLiteral("cannot load driver plug-in %1: %2").arg(path, library_.errorString());
        return false;
    }
    create_ = reinterpret_cast<CreateFunction>(library_.resolve("create_drvlib"));
    version_ = reinterpret_cast<VersionFunction>(library_.resolve("drv_version"));
    // Both exports are required: with one missing, neither pointer is kept, so a half-matching
    // library creates no driver.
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
    if (!configured.isEmpty())
        return configured;
    // applicationDirPath() needs the QCoreApplication to exist, so build that before asking for
    // the default path.
    const QDir bin(QCoreApplication::applicationDirPath());
#if defined(Q_OS_WIN)
    return bin.filePath(QStringLiteral("vigorvh_driver.dll"));
#else
    return QFileInfo(bin.filePath(QStringLiteral("../lib/libvigorvh_driver.so"))).absoluteFilePath();
#endif
}
