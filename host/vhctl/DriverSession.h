#ifndef DRIVERSESSION_H
#define DRIVERSESSION_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

#include "DeviceRange.h"
#include "DriverHost.h"
#include "DriverPlugin.h"
#include "FrameDump.h"
#include "LinkMonitor.h"
#include "LinkRecovery.h"
#include "SessionOptions.h"

class DrvEthernet;
class DrvSerial;

// The driver as vhctl hosts it, on the hosts' DriverHost: the plug-in loaded
// with QLibrary, the link opened (LinkConnector) and handed to
// create_drvlib, driver and link on a worker thread (this thread blocks
// while a request runs, so it keeps no link), one request at a time, each
// waited for. A stop request (Ctrl-C) sets the driver's stop flag.
//
// The link objects show the frames to the trace and to the diagnosis of a
// failure, and notice a link that went away. A lost link is reported once;
// its driver and link object are deleted, and both are built again when the
// link opens again (LinkRecovery says when).
class DriverSession
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray bytes;
        bool answered = false;   // false: the driver stopped before it sent anything
        QString cause;           // what the host can tell about a failure, if more than the status
        QJsonObject cause_fields;
        bool link_down = false;  // the link was lost before or during the request
    };
    // A link that went away, or came back.
    struct LinkEvent
    {
        enum Kind { Lost, Restored };
        Kind kind = Lost;
        QString link;
        QString reason;          // Lost: why
        int attempts = 0;        // Restored: attempts it took
        qint64 retry_ms = 0;     // Lost: the wait before the first attempt
    };
    using EventSink = std::function<void(const LinkEvent &)>;
    // Everything that crossed the link in this run.
    struct Counters
    {
        qint64 frames_sent = 0;
        qint64 replies = 0;
        int losses = 0;
        int reconnects = 0;
    };

    DriverSession() = default;
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // Loads the plug-in alone; an ExitCode, with the reason when not Ok.
    int loadPlugin(const SessionOptions &options, QString *error);
    // Loads the plug-in, opens the trace and the link and builds the driver.
    int open(const SessionOptions &options, QString *error);
    void close();

    Reply read(const DeviceRange &range, int station);
    Reply write(const DeviceRange &range, int station, const QByteArray &data);
    Reply transparent(const QByteArray &bytes);
    // The driver's version number, as drv_version returns it.
    int version();

    bool linkDown() const { return down_; }
    // Deals with a link that went away while no request ran (reported at once).
    void noticeLoss();
    // Opens a lost link again: at once, or (when_due) only when the back-off
    // says it is time. True when the link is up afterwards. Never with
    // --reconnect 0.
    bool reopen(bool when_due);
    // Monotonic ms (Interrupt::clockMs()) of the next attempt; -1 for none.
    qint64 nextReopenMs() const;
    int reconnectMs() const { return options_.reconnect_ms; }
    // Why the --trace lines could not all be written; empty when they were.
    QString traceError() const { return dump_.writeError(); }
    void setEventSink(EventSink sink) { sink_ = std::move(sink); }
    Counters counters() const { return counters_; }

    QString pluginPath() const { return plugin_.fileName(); }
    QString linkDescription() const { return link_description_; }
    int receiveTimeoutMs() const;

private:
    Reply exchange(const std::function<void()> &send);
    Reply downReply() const;
    bool openLink(QString *error);
    bool connectLink(DrvSerial **serial, DrvEthernet **ethernet, QString *error);
    void closeLink();
    void lose();

    SessionOptions options_;
    DriverPlugin plugin_;
    FrameDump dump_;
    LinkMonitor monitor_{true, &dump_};
    std::unique_ptr<DriverHost> host_;   // from open() on
    bool has_link_ = false;              // a driver is attached to a link (not the simulation)
    QString link_description_;

    bool down_ = false;
    QString down_reason_;
    // Waits grow to kLongestWaitMs (or --reconnect, if longer).
    static constexpr qint64 kLongestWaitMs = 30000;
    LinkRecovery recovery_{0, kLongestWaitMs};
    EventSink sink_;
    Counters counters_;
};

#endif // DRIVERSESSION_H
