#include "WorkerSide.h"

#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "LinkMonitor.h"

#include <QThread>

WorkerSide::WorkerSide(WorkerMailbox *mailbox, QObject *owner) : mailbox_(mailbox), owner_(owner)
{
}

void WorkerSide::serve()
{
    for (;;) {
        WorkerCommand command;
        std::function<void(bool)> busy;
        qint64 hold_ms = 0;
        {
            std::lock_guard<std::mutex> lock(mailbox_->mutex);
            if (mailbox_->commands.empty())
                return;
            command = mailbox_->commands.front();
            mailbox_->commands.pop_front();
            // Cleared under the lock: a stop or a detach sets it under the same
            // lock, so a stop asked for after this point still reaches the request.
            const bool is_request = command.kind == WorkerCommand::Read || command.kind == WorkerCommand::Write
                                    || command.kind == WorkerCommand::Transparent;
            if (is_request && driver_) {
                driver_->stop_flag_ = false;
                hold_ms = mailbox_->hold_ms;
                mailbox_->hold_ms = 0;
            }
            busy = mailbox_->busy_hook;
        }
        if (busy)
            busy(true);
        if (hold_ms > 0)
            QThread::msleep(static_cast<unsigned long>(hold_ms));
        switch (command.kind) {
        case WorkerCommand::Attach: attach(command); break;
        case WorkerCommand::Detach: detach(); break;
        default: request(command); break;
        }
        if (busy)
            busy(false);
    }
}

void WorkerSide::attach(const WorkerCommand &command)
{
    driver_ = command.driver;
    serial_ = command.serial;
    ethernet_ = command.ethernet;
    generation_ = command.generation;
    unit_ = command.unit;
    serial_announced_ = false;
    name_ = serial_ ? serial_->link_name : ethernet_ ? ethernet_->link_name : QStringLiteral("simulation");
    // Direct: the driver answers in this thread, inside the request.
    const auto answer = [this](const QByteArray &ba, int status) {
        answered_ = true;
        WorkerEvent event;
        event.kind = WorkerEvent::Answer;
        event.data = ba;
        event.status = status;
        post(event);
    };
    connect(driver_, &DrvInterface::SigResponse, this,
            [answer](QString, QString, QByteArray ba, int status) { answer(ba, status); }, Qt::DirectConnection);
    connect(driver_, &DrvInterface::SigTransparentResponse, this,
            [answer](QByteArray ba, int status) { answer(ba, status); }, Qt::DirectConnection);
    // A connection that ended before it got here is noticed at the first request.
    if (ethernet_ && ethernet_->state() != QAbstractSocket::ConnectedState && command.monitor)
        command.monitor->lose(QStringLiteral("connection closed by peer"));
}

void WorkerSide::request(const WorkerCommand &command)
{
    if (!driver_)
        return;
    answered_ = false;
    if (command.kind == WorkerCommand::Read) {
        emit driver_->SigGetValuesByteArray(unit_, name_, command.station, command.addr);
    } else if (command.kind == WorkerCommand::Write) {
        emit driver_->SigSetValuesByteArray(unit_, name_, command.station, command.data, command.addr);
    } else {
        // A driver built on a serial link polls a pass-through once a second
        // until the answer has stood still for 51 polls, far beyond any receive
        // budget. Announcing the link's settings gives it the millisecond
        // timing of its core (and keeps it).
        if (serial_ && !serial_announced_) {
            emit driver_->SigUpdateDrvSerial();
            serial_announced_ = true;
        }
        driver_->TransparentSend(command.data);
    }
    if (!answered_) {   // stopped before an attempt: the driver answers nothing
        WorkerEvent event;
        event.kind = WorkerEvent::Answer;
        event.status = Dcc_Stop;
        event.answered = false;
        post(event);
    }
}

void WorkerSide::detach()
{
    // The driver first, then the link it was built on.
    delete driver_;
    if (ethernet_)
        ethernet_->abort();
    if (serial_)
        serial_->close();
    delete ethernet_;
    delete serial_;
    driver_ = nullptr;
    ethernet_ = nullptr;
    serial_ = nullptr;
    WorkerEvent event;
    event.kind = WorkerEvent::Detached;
    post(event);
}

void WorkerSide::post(WorkerEvent event)
{
    event.generation = generation_;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        first = mailbox_->events.empty();
        mailbox_->events.push_back(event);
    }
    mailbox_->event_posted.notify_all();
    // One wake-up for a run of events: "deliver" takes all that are there.
    if (owner_ && first)
        QMetaObject::invokeMethod(owner_, "deliver", Qt::QueuedConnection);
}
