#ifndef DRIVERWORKER_H
#define DRIVERWORKER_H

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include "HostRecords.h"
#include "WorkerMailbox.h"
#include "WorkerThread.h"

class DriverPlugin;
class DrvEthernet;
class DrvInterface;
class DrvSerial;
class Liveness;
class WorkerSide;

// One driver object of the plug-in on its own worker thread, as an HMI
// hosts it: built on the open link, then driver and link moved to the
// worker thread together. The owner's requests go to the worker thread,
// which emits them on the driver there; answers and the link's end come
// back as signals in the owner's thread. On detach the driver and then the
// link are deleted in their thread.
class DriverWorker : public QObject
{
    Q_OBJECT

public:
    DriverWorker(const QString &name, const DriverPlugin &plugin, QObject *parent = nullptr);
    ~DriverWorker() override;

    // Builds the driver on the link and takes both over. False (link deleted)
    // when the plug-in builds no driver object.
    bool attach(DrvSerial *serial, DrvEthernet *ethernet, QString *error);
    bool isAttached() const { return driver_ != nullptr; }
    // The current driver's generation: answers and losses carry the one they belong to.
    quint64 generation() const { return generation_; }

    void read(int station, const QSharedPointer<AddrData> &addr);
    void write(int station, const QByteArray &data, const QSharedPointer<AddrData> &addr);
    // Stops the running request (the driver's stop flag), drops those not yet
    // sent, then deletes driver and link in the worker thread; SigDetached
    // follows. Answers still on their way belong to the old generation.
    void detach();
    // The worker thread reports to liveness as name, with budget_ms for one
    // command, from now until this worker ends.
    void watchWith(Liveness *liveness, qint64 budget_ms);

signals:
    void SigAnswer(quint64 generation, QByteArray ba, int status);
    // The link object reported its end (peer closed, device gone).
    void SigLinkLost(quint64 generation, QString reason);
    void SigDetached();

private:
    Q_INVOKABLE void deliver();
    void send(const WorkerCommand &command);

    QString name_;
    const DriverPlugin &plugin_;
    WorkerMailbox mailbox_;
    WorkerThread thread_;
    WorkerSide *side_ = nullptr;   // lives in the worker thread
    DrvInterface *driver_ = nullptr;   // only its stop flag is touched here
    quint64 generation_ = 0;
    Liveness *liveness_ = nullptr;
    int liveness_id_ = -1;
};

#endif // DRIVERWORKER_H
