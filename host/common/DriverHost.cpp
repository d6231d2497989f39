/*
 * Runs one plug-in driver on a worker thread and passes work to it and results back through two
 * queues in a mailbox under one mutex. The owner's calls become WorkerCommands, and a queued
 * "serve" wakes the worker side. Results come back as WorkerEvents, which deliver() turns into
 * signals or waitFor() takes off the queue while blocking. An attach has to come first and a
 * detach last; the generation number, raised by both, tells results of an earlier driver from
 * those of the current one.
 */
#include "DriverHost.h"

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "WorkerSide.h"

DriverHost::DriverHost(const QString &unit, const QString &name, const DriverPlugin &plugin, Delivery delivery,
                       LinkMonitor *monitor, QObject *parent)
    : QObject(parent), unit_(unit), name_(name), plugin_(plugin), delivery_(delivery), monitor_(monitor)
{
    // With Waiting the worker side gets no host pointer; the owner's thread fetches the events
    // itself in waitFor().
    side_ = new WorkerSide(&mailbox_, delivery == Signals ? this : nullptr);
    thread_.adopt(side_);
}

// The order matters: detach() queues the deletion of driver and link, the last serve() carries it
// out, and only then is the worker side deleted, in the thread it lives in. The mailbox is a
// member, so it outlives the joined thread.
DriverHost::~DriverHost()
{
    if (driver_)
        detach();
    // The handler captures this host while the monitor belongs to someone else, so it must not
    // stay behind.
    monitor_->setLossHandler(nullptr);
    // Whatever is still in the mailbox is carried out before the thread ends,
    // and the thread is joined: nothing of it is left when the host exits.
    thread_.run([this] {
        side_->serve();
        delete side_;
    });
    thread_.stop();
}

void DriverHost::setBusyHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> lock(mailbox_.mutex);
    mailbox_.busy_hook = std::move(hook);
}

void DriverHost::holdNextRequest(qint64 hold_ms)
{
    std::lock_guard<std::mutex> lock(mailbox_.mutex);
    mailbox_.hold_ms = hold_ms;
}

bool DriverHost::attach(DrvSerial *serial, DrvEthernet *ethernet, QString *error)
{
    DrvInterface *driver = plugin_.create(name_, serial, ethernet);
    // Neither link has been given to the worker thread yet, so both are deleted here; deleting the
    // null one does nothing.
    if (!driver) {
        *error = QStringLiteral("the plug-in %1 built no driver object").arg(plugin_.fileName());
        delete serial;
        delete ethernet;
        return false;
    }
    driver_ = driver;
    // Attach and detach both count up: the first driver is generation 1, its detach makes it 2,
    // the next driver is 3. An answer marked 1 is therefore recognisably old as soon as the detach
    // has begun.
    ++generation_;
    monitor_->attach(&driver->stop_flag_);
    if (delivery_ == Signals) {
        // Copied into the handler, so that a loss carries the generation of the link it happened
        // on even if generation_ has moved on when it is delivered.
        const quint64 generation = generation_;
        monitor_->setLossHandler([this, generation](const QString &reason) {
            WorkerEvent event;
            event.kind = WorkerEvent::LinkLost;
            event.generation = generation;
            event.reason = reason;
            bool first = false;
            {
                std::lock_guard<std::mutex> lock(mailbox_.mutex);
                first = mailbox_.events.empty();
                mailbox_.events.push_back(event);
            }
            if (first)   // else a delivery is on its way already
                QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
        });
    }
    // Qt links belong to one thread: the link goes where its driver goes.
    thread_.adopt(driver);
    if (serial)
        thread_.adopt(serial);
    if (ethernet)
        thread_.adopt(ethernet);
    // Sent after the adoptions, so that driver and link already belong to the worker thread when
    // it takes this command.
    WorkerCommand command;
    command.kind = WorkerCommand::Attach;
    command.driver = driver;
    command.serial = serial;
    command.ethernet = ethernet;
    command.monitor = monitor_;
    command.generation = generation_;
    command.unit = unit_;
    send(command);
    return true;
}

void DriverHost::read(int station, const QSharedPointer<AddrData> &addr)
{
    WorkerCommand command;
    command.kind = WorkerCommand::Read;
    command.station = station;
    command.addr = addr;
    send(command);
}

void DriverHost::write(int station, const QByteArray &data, const QSharedPointer<AddrData> &addr)
{
    WorkerCommand command;
    command.kind = WorkerCommand::Write;
    command.station = station;
    command.data = data;
    command.addr = addr;
    send(command);
}

void DriverHost::transparent(const QByteArray &bytes)
{
    WorkerCommand command;
    command.kind = WorkerCommand::Transparent;
    command.data = bytes;
    send(command);
}

void DriverHost::stopRequest()
{
    std::lock_guard<std::mutex> lock(mailbox_.mutex);
    if (driver_)
        driver_->stop_flag_ = true;
}

void DriverHost::detach()
{
    monitor_->detach();
    monitor_->setLossHandler(nullptr);
    {
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        // Requests are dropped, but a waiting Attach stays, since it brings the worker the driver
        // and link that Detach is to delete. A queue of Attach, Read, Write becomes Attach,
        // Detach.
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
        // Pushed directly instead of through send(), which would lock the mutex this block already
        // holds.
        WorkerCommand command;
        command.kind = WorkerCommand::Detach;
        mailbox_.commands.push_back(command);
    }
    driver_ = nullptr;
    ++generation_;
    QMetaObject::invokeMethod(side_, "serve", Qt::QueuedConnection);
}

void DriverHost::send(const WorkerCommand &command)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        // The test and the push need the same lock. If the worker emptied the queue between them,
        // the command would lie there without a wake-up.
        first = mailbox_.commands.empty();
        mailbox_.commands.push_back(command);
    }
    // One wake-up for a run of commands: "serve" takes all that are there.
    if (first)
        QMetaObject::invokeMethod(side_, "serve", Qt::QueuedConnection);
}

// Blocks without an overall limit until an event of this kind arrives, so the matching command
// must have been sent before. Events of other kinds met on the way are taken off and dropped.
WorkerEvent DriverHost::waitFor(WorkerEvent::Kind kind, const std::function<void()> &look, int look_ms)
{
    std::unique_lock<std::mutex> lock(mailbox_.mutex);
    for (;;) {
        while (!mailbox_.events.empty()) {
            const WorkerEvent event = mailbox_.events.front();
            mailbox_.events.pop_front();
            if (event.kind == kind)
                return event;
        }
        // False means look_ms passed with no event, and only then is look() called. With 20 ms and
        // an answer after 50 ms it runs about twice.
        if (!mailbox_.event_posted.wait_for(lock, std::chrono::milliseconds(look_ms),
                                            [this] { return !mailbox_.events.empty(); })
            && look) {
            // look() may call stopRequest(), which takes this same mutex, so it has to run
            // unlocked.
            lock.unlock();
            look();
            lock.lock();
        }
    }
}

WorkerEvent DriverHost::waitAnswer(const std::function<void()> &look, int look_ms)
{
    return waitFor(WorkerEvent::Answer, look, look_ms);
}

void DriverHost::waitDetached()
{
    waitFor(WorkerEvent::Detached, nullptr, 20);
}

void DriverHost::deliver()
{
    std::deque<WorkerEvent> events;
    {
        std::lock_guard<std::mutex> lock(mailbox_.mutex);
        // Taking the whole queue leaves it empty, so the next loss sees an empty queue and
        // schedules a new delivery. The signals go out after the lock is released, because a
        // connected slot may call read() or detach(), which lock it again.
        events.swap(mailbox_.events);
    }
    for (const WorkerEvent &event : events) {
        switch (event.kind) {
        // Old answers are passed on too; the receiver compares their generation with generation().
        case WorkerEvent::Answer: emit SigAnswer(event.generation, event.data, event.status); break;
        case WorkerEvent::LinkLost: emit SigLinkLost(event.generation, event.reason); break;
        case WorkerEvent::Detached: emit SigDetached(); break;
        }
    }
}
