#ifndef WORKERSIDE_H
#define WORKERSIDE_H

#include <QObject>
#include <QString>

#include "WorkerMailbox.h"

// The worker thread's end of one link: it takes the commands out of the
// mailbox, emits the requests on the driver in this thread (so that the
// driver's slots run here at once), and posts the driver's answers back, one
// for every request (answered or not). Driver and link are deleted here,
// driver first.
class WorkerSide : public QObject
{
    Q_OBJECT

public:
    // owner: where "deliver" is invoked when an event was posted; null when
    // the owner waits for events instead.
    WorkerSide(WorkerMailbox *mailbox, QObject *owner);

    Q_INVOKABLE void serve();

private:
    void attach(const WorkerCommand &command);
    void request(const WorkerCommand &command);
    void detach();
    void post(WorkerEvent event);

    WorkerMailbox *mailbox_;
    QObject *owner_;
    DrvInterface *driver_ = nullptr;
    DrvSerial *serial_ = nullptr;
    DrvEthernet *ethernet_ = nullptr;
    QString unit_;
    QString name_;
    quint64 generation_ = 0;
    bool answered_ = false;          // the running request's answer came
    bool serial_announced_ = false;  // the serial settings were announced for a pass-through
};

#endif // WORKERSIDE_H
