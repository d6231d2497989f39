/*
 * Hosts one plug-in driver on a worker thread and talks to it through a mailbox under one mutex.
 * Requests become commands in the mailbox, and a queued call of serve on side_ wakes the worker
 * for them. Events come back the same way, and deliver() turns them into signals. generation_
 * changes with every attach and detach, which lets the owner tell late answers from current ones.
 */
#include "DriverWorker.h"

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "Liveness.h"
#include "WorkerSide.h"

DriverWorker::DriverWorker(const QString &name, const DriverPlugin &plugin, QObject *parent)
    : QObject(parent), name_(name), plugin_(plugin)
{
    side_ = new WorkerSide(&mailbox_, this);
    side_->moveToThread(thread_.thread());
}

DriverWorker::~DriverWorker()
{
    if (driver_)
        detach();
    // Whatever is still in the mailbox is carried out before the thread ends,
    // and the thread is joined: nothing of it is left when the gateway exits.
    thread_.run([this] {
        // Called directly because this already runs on the worker thread: a queued call might not
        // be handled before the thread stops.
        QMetaObject::invokeMethod(side_, "serve", Qt::DirectConnection);
        delete side_;
    });
    thread_.stop();
    // After the join, so that the worker cannot report under an id that has been removed.
    if (liveness_)
        liveness_->removeThread(liveness_id_);
}

void DriverWorker::watchWith(Liveness *liveness, qint64 budget_ms)
{
    // Only the first call takes effect, which keeps the worker registered once, under a single id.
    if (liveness_ || !liveness)
        return;
    liveness_ = liveness;
    liveness_id_ = liveness->addThread(name_, budget_ms);
    // The worker side shares the mailbox, so its copy of the pointer and id is set under the
    // mutex.
    std::lock_guard<std::mutex> lock(mailbox_.mutex);
    mailbox_.liveness = liveness_;
    mailbox_.liveness_id = liveness_id_;
}

bool DriverWorker::attach(DrvSerial *serial, DrvEthernet *ethernet, QString *error)
{
    DrvInterface *driver = plugin_.create(name_, serial, ethernet);
    if (!driver) {
        *error = QStringLiteral("the plug-in %1 built no driver object").arg(plugin_.fileName());
        delete serial;
        delete ethernet;
        return false;
    }
    // From here the driver counts as attached, although the worker has yet to take the Attach
    // command.
    driver_ = driver;
    ++generation_;
    // Qt links belong to one thread: the link goes where its driver goes.
    driver->moveToThread(thread_.thread());
    if (serial)
        serial->moveToThread(thread_.thread());
    if (ethernet)
        ethernet->moveToThread(thread_.thread());
    WorkerCommand command;
    command.kind = WorkerCommand::Attach;
    command.driver = driver;
    command.serial = serial;
    command.ethernet = ethernet;
    command.generation = generation_;
    send(command);
    return true;
}

void DriverWorker::read(int station, const QSharedPointer<AddrData> &addr)
{
    WorkerCommand command;
    command.kind = WorkerCommand::Read;
    command.station = station;
    command.addr = addr;
    send(command);
}

void DriverWorker::write(int station, const QByteArray &data, const QSharedPointer<AddrData> &addr)
{
    WorkerCommand command;
    command.kind = WorkerCommand::Write;
    command.station = station;
    command.data = data;
    command.addr = addr;
    send(command);
}

void DriverWorker::detach()
{
    {
        // Reads and writes not yet taken are dropped, but a waiting Attach stays: it carries the
        // driver and link that the Detach behind it is to end. A queue of Attach, Read, Write
        // becomes Attach, Detach.
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        std::deque<WorkerCommand> kept;
        for (const WorkerCommand &command : mailbox_.commands) {
            if (command.kind == WorkerCommand::Attach)
                kept.push_back(command);
        }
        mailbox_.commands.swap(kept);
        // Under the lock, so that the worker thread cannot clear it for a
        // request it takes after this, nor delete the driver before it.
        if (driver_)
            driver_->stop_flag_ = true;
        WorkerCommand command;
        command.kind = WorkerCommand::Detach;
        mailbox_.commands.push_back(command);
    }
    driver_ = nullptr;
    // Attached as generation 1, the owner is now at 2, so an answer still marked 1 is known to be
    // old.
    ++generation_;
    QMetaObject::invokeMethod(side_, "serve", Qt::QueuedConnection);
}

void DriverWorker::send(const WorkerCommand &command)
{
    {
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        mailbox_.commands.push_back(command);
    }
    QMetaObject::invokeMethod(side_, "serve", Qt::QueuedConnection);
}

void DriverWorker::deliver()
{
    // Swapped out so that the signals are emitted without the mutex: a slot may call read(),
    // write() or detach(), which lock it again.
    std::deque<WorkerEvent> events;
    {
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        events.swap(mailbox_.events);
    }
    for (const WorkerEvent &event : events) {
        switch (event.kind) {
        case WorkerEvent::Answer: emit SigAnswer(event.generation, event.data, event.status); break;
        case WorkerEvent::LinkLost: emit SigLinkLost(event.generation, event.reason); break;
        case WorkerEvent::Detached: emit SigDetached(); break;
        }
    }
}
