#ifndef WORKERSIDE_H
#define WORKERSIDE_H

#include <QObject>
#include <QString>

#include "WorkerMailbox.h"

// The worker thread's end of one link: it takes the commands out of the
// mailbox, emits the requests on the driver in this thread (so that the
// driver's slots run here at once), and posts the driver's answers and the
// link's end back. Driver and link are deleted here, driver first.
class WorkerSide : public QObject
{
    Q_OBJECT

public:
    // owner: where "deliver" is invoked when an event was posted.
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
    QObject *link_ = nullptr;
    QString name_;
    quint64 generation_ = 0;
    QString hold_link_;   // the test hook's link and how long it holds
    qint64 hold_ms_ = 0;
};

#endif // WORKERSIDE_H
