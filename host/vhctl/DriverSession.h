#ifndef DRIVERSESSION_H
#define DRIVERSESSION_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "Backoff.h"
#include "DeviceRange.h"
#include "DriverPlugin.h"
#include "FrameDump.h"
#include "LinkMonitor.h"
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
//
// The link is vhctl's own object, which shows it the frames and notices a
// link that went away. A lost link is reported once; its driver and link
// object are deleted, and both are built again when the link opens again.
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
    void closeLink();
    void lose();
    void connectResponses();

    SessionOptions options_;
    DriverPlugin plugin_;
    FrameDump dump_;
    LinkMonitor monitor_{&dump_};
    DrvInterface *driver_ = nullptr;
    DrvSerial *serial_ = nullptr;
    DrvEthernet *ethernet_ = nullptr;
    WorkerThread worker_;
    QString link_description_;
    bool serial_timing_announced_ = false;

    bool down_ = false;
    QString down_reason_;
    // A link lost again before it lasted kHeldMs counts as one more failed
    // attempt; waits grow to kLongestWaitMs (or --reconnect, if longer).
    static constexpr qint64 kHeldMs = 30000;
    static constexpr qint64 kLongestWaitMs = 30000;
    Backoff backoff_{0, kLongestWaitMs};
    qint64 reopen_due_ms_ = 0;   // when the next attempt is due
    int attempts_ = 0;           // attempts since the loss
    qint64 reopened_ms_ = -1;    // when the link was last opened again
    EventSink sink_;
    Counters counters_;

    // The answer, stored in the worker thread; done_ once the request is over.
    std::mutex reply_mutex_;
    std::condition_variable reply_done_;
    Reply reply_;
    bool done_ = false;
};

#endif // DRIVERSESSION_H
