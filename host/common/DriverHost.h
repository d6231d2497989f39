#ifndef DRIVERHOST_H
#define DRIVERHOST_H

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

#include "HostRecords.h"
#include "LinkMonitor.h"
#include "WorkerMailbox.h"
#include "WorkerThread.h"

class DriverPlugin;
class DrvEthernet;
class DrvInterface;
class DrvSerial;
class WorkerSide;

// One driver object of the plug-in on its own worker thread, as an HMI hosts
// it: built on the open link (a MonitoredEthernet or MonitoredSerial that
// reports to monitor(), or none for the built-in simulation), then driver and
// link handed to the worker thread together (WorkerThread::adopt). The
// owner's requests go to the worker thread through a locked mailbox, and the
// worker emits them on the driver there; every request gets one answer back.
// On detach the driver and then the link are deleted in their thread.
//
// Answers, losses and the end of a detach come back as signals in the
// owner's thread (Signals: the gateway, whose thread runs an event loop), or
// are waited for (Waiting: vhctl, which blocks while a request runs; losses
// it asks the monitor for).
class DriverHost : public QObject
{
    Q_OBJECT

public:
    enum Delivery { Signals, Waiting };

    // unit: the host's unit name in the requests; name: the driver object's.
    // monitor: the link objects' (frames kept for vhctl's trace and diagnosis).
    DriverHost(const QString &unit, const QString &name, const DriverPlugin &plugin, Delivery delivery,
               LinkMonitor *monitor, QObject *parent = nullptr);
    ~DriverHost() override;

    // Builds the driver on the link (one of the two, or neither for the
    // simulation) and takes both over. False (link deleted) when the plug-in
    // builds no driver object.
    bool attach(DrvSerial *serial, DrvEthernet *ethernet, QString *error);
    bool isAttached() const { return driver_ != nullptr; }
    // The current driver's generation: answers and losses carry the one they belong to.
    quint64 generation() const { return generation_; }
    LinkMonitor &monitor() { return *monitor_; }

    void read(int station, const QSharedPointer<AddrData> &addr);
    void write(int station, const QByteArray &data, const QSharedPointer<AddrData> &addr);
    // The driver's pass-through, called in the thread that owns the link.
    void transparent(const QByteArray &bytes);
    // Stops the running request (the driver's stop flag).
    void stopRequest();
    // Stops the running request, drops those not yet sent, then deletes
    // driver and link in the worker thread; SigDetached follows (Signals),
    // or waitDetached() returns (Waiting). Answers still on their way belong
    // to the old generation. Losses are no longer reported from here on.
    void detach();

    // Waiting: the answer of the request sent last. Each wait of at most
    // look_ms calls look() (which may stopRequest()).
    WorkerEvent waitAnswer(const std::function<void()> &look, int look_ms = 20);
    // Waiting: returns once a detach is done.
    void waitDetached();

    // The worker thread says when it starts and ends a command (for a watchdog).
    void setBusyHook(std::function<void(bool busy)> hook);
    // The next request waits hold_ms in the worker thread first, as a driver
    // stuck in a call would (for the tests of the watchdog).
    void holdNextRequest(qint64 hold_ms);

signals:
    void SigAnswer(quint64 generation, QByteArray ba, int status);
    // The link object reported its end (peer closed, device gone).
    void SigLinkLost(quint64 generation, QString reason);
    void SigDetached();

private:
    Q_INVOKABLE void deliver();
    void send(const WorkerCommand &command);
    WorkerEvent waitFor(WorkerEvent::Kind kind, const std::function<void()> &look, int look_ms);

    QString unit_;
    QString name_;
    const DriverPlugin &plugin_;
    const Delivery delivery_;
    LinkMonitor *monitor_;
    WorkerMailbox mailbox_;
    WorkerThread thread_;
    WorkerSide *side_ = nullptr;   // lives in the worker thread
    DrvInterface *driver_ = nullptr;   // only its stop flag is touched here
    quint64 generation_ = 0;
};

#endif // DRIVERHOST_H
