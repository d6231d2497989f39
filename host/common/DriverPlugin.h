#ifndef DRIVERPLUGIN_H
#define DRIVERPLUGIN_H

#include <QLibrary>
#include <QString>

class DrvInterface;
class DrvSerial;
class DrvEthernet;

// A driver plug-in loaded as a host loads it: by file name, with its two
// exports resolved by name.
class DriverPlugin
{
public:
    typedef DrvInterface *(*CreateFunction)(QString name, DrvSerial *serial, DrvEthernet *ethernet);
    typedef int (*VersionFunction)();

    DriverPlugin() = default;
    DriverPlugin(const DriverPlugin &) = delete;
    DriverPlugin &operator=(const DriverPlugin &) = delete;

    // Loads the library and resolves create_drvlib and drv_version. On failure
    // errorString() names what is missing.
    bool load(const QString &path);
    bool isLoaded() const { return create_ && version_; }
    QString errorString() const { return error_; }
    QString fileName() const { return library_.fileName(); }

    // A new driver object for one link (both null: simulation); the caller owns it.
    DrvInterface *create(const QString &name, DrvSerial *serial, DrvEthernet *ethernet) const;
    int version() const;

    // The plug-in that belongs to the running program, unless VIGORVH_PLUGIN
    // names another one: the installed plug-in (lib/vigorvh, or the multiarch
    // lib/<triplet>/vigorvh, beside the program's bin folder), else the one
    // built beside it (../lib in a build tree). When none of them exists, the
    // installed one's path, for the error message.
    static QString defaultPath();

private:
    QLibrary library_;
    CreateFunction create_ = nullptr;
    VersionFunction version_ = nullptr;
    QString error_;
};

#endif // DRIVERPLUGIN_H
