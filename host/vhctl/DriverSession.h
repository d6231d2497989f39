#ifndef DRIVERSESSION_H
#define DRIVERSESSION_H

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <functional>

#include "DeviceRange.h"
#include "DriverPlugin.h"
#include "SessionOptions.h"
#include "WorkerThread.h"

class DrvEthernet;
class DrvInterface;
class DrvSerial;

// The driver as vhctl hosts it: the plug-in loaded with QLibrary, the link
// opened and handed to create_drvlib, driver and link moved to a worker
// thread (this thread blocks while a request runs, so it keeps no link), and
// one request at a time sent by emitting the request signals and
// answered through SigResponse. A stop request (Ctrl-C) sets stop_flag_.
class DriverSession
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray bytes;
        bool answered = false;   // false: the driver stopped before it sent anything
    };

    DriverSession() = default;
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // Loads the plug-in and opens the link; an ExitCode, with the reason when not Ok.
    int open(const SessionOptions &options, QString *error);
    void close();

    Reply read(const DeviceRange &range, int station);
    Reply write(const DeviceRange &range, int station, const QByteArray &data);
    Reply transparent(const QByteArray &bytes);
    // The driver's version number, as drv_version returns it.
    int version();

    QString pluginPath() const { return plugin_.fileName(); }
    QString linkDescription() const { return link_description_; }

private:
    Reply exchange(const std::function<void()> &send);
    void connectResponses();

    DriverPlugin plugin_;
    DrvInterface *driver_ = nullptr;
    DrvSerial *serial_ = nullptr;
    DrvEthernet *ethernet_ = nullptr;
    WorkerThread worker_;
    QString link_description_;
    bool serial_timing_announced_ = false;

    QMutex reply_mutex_;
    Reply reply_;
    QSemaphore done_;
};

#endif // DRIVERSESSION_H
