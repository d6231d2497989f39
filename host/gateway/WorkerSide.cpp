/*
 * Runs the driver of one link inside the worker thread, fed by commands from the mailbox. serve
 * takes them in order: an attach connects the driver's and the link's signals, a read or write is
 * emitted on the driver, and a detach destroys both objects. Answers and losses come back through
 * post, which stamps them with the generation of the latest attach, queues them in the mailbox and
 * wakes the owner. An attach has to come before the requests meant for it.
 */
#include "WorkerSide.h"

#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "Liveness.h"

#include <QThread>

#include <cstdlib>

namespace {
const QString kUnitName = QStringLiteral("gateway");
constexpr qint64 kLongestHoldMs = 60000;

// Why a serial error ends the link; empty for errors it survives.
QString serialLoss(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError: return QStringLiteral("the serial device is gone");
    case QSerialPort::PermissionError: return QStringLiteral("the serial device may no longer be used");
    case QSerialPort::ReadError: return QStringLiteral("the serial device cannot be read");
    case QSerialPort::WriteError: return QStringLiteral("the serial device cannot be written");
    case QSerialPort::NotOpenError: return QStringLiteral("the serial device is closed");
    // Timeouts, among others, end up here and are not reported as a loss.
    default: return QString();
    }
}
} // namespace

WorkerSide::WorkerSide(WorkerMailbox *mailbox, QObject *owner) : mailbox_(mailbox), owner_(owner)
{
    // For the tests of the watchdog only: VIGORVH_GATEWAY_TEST_HOLD=NAME:MS
    // holds the first request of link NAME for MS ms, as a driver stuck in
    // a call would.
    const QString hold = QString::fromLocal8Bit(std::getenv("VIGORVH_GATEWAY_TEST_HOLD"));
    // The last colon splits, so the link name may hold colons itself: a:b:500 holds link a:b for
    // 500 ms. A time that is not a number reads as 0, which means no hold.
    const int colon = hold.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        hold_link_ = hold.left(colon);
        hold_ms_ = qBound<qint64>(0, hold.mid(colon + 1).toLongLong(), kLongestHoldMs);
    }
}

void WorkerSide::serve()
{
    // The lock covers taking a command, not running it: the driver's answer comes back through
    // post in this same thread, which locks the same mutex and would block for good if it were
    // still held.
    for (;;) {
        WorkerCommand command;
        Liveness *liveness = nullptr;
        int liveness_id = -1;
        {
            std::lock_guard<std::mutex> lock(mailbox_->mutex);
            if (mailbox_->commands.empty())
                return;
            command = mailbox_->commands.front();
            mailbox_->commands.pop_front();
            // Cleared under the lock: a detach sets it under the same lock,
            // so a stop asked for after this point still reaches the request.
            if ((command.kind == WorkerCommand::Read || command.kind == WorkerCommand::Write) && driver_)
                driver_->stop_flag_ = false;
            liveness = mailbox_->liveness;
            liveness_id = mailbox_->liveness_id;
        }
        if (liveness)
            liveness->busy(liveness_id);
        switch (command.kind) {
        case WorkerCommand::Attach: attach(command); break;
        case WorkerCommand::Detach: detach(); break;
        default: request(command); break;
        }
        if (liveness)
            liveness->idle(liveness_id);
    }
}

// Needs a driver and one of the two links, since the link's name is read from whichever is set.
void WorkerSide::attach(const WorkerCommand &command)
{
    driver_ = command.driver;
    link_ = command.serial ? static_cast<QObject *>(command.serial) : static_cast<QObject *>(command.ethernet);
    generation_ = command.generation;
    name_ = command.serial ? command.serial->link_name : command.ethernet->link_name;
    // Direct: the driver answers in this thread, inside the request.
    connect(driver_, &DrvInterface::SigResponse, this, [this](QString, QString, QByteArray ba, int status) {
        WorkerEvent event;
        event.kind = WorkerEvent::Answer;
        event.data = ba;
        event.status = status;
        post(event);
    }, Qt::DirectConnection);
    auto lost = [this](const QString &reason) {
        WorkerEvent event;
        event.kind = WorkerEvent::LinkLost;
        event.reason = reason;
        post(event);
    };
    if (DrvEthernet *socket = command.ethernet) {
        connect(socket, &QAbstractSocket::disconnected, this,
                [lost] { lost(QStringLiteral("the PLC closed the connection")); }, Qt::DirectConnection);
        // A connection that closed before the connect above has already sent its signal, so the
        // state is checked once as well.
        if (socket->state() != QAbstractSocket::ConnectedState)
            lost(QStringLiteral("the PLC closed the connection"));
    }
    if (DrvSerial *port = command.serial) {
        // Each error that ends the link posts its own event; nothing here merges them.
        connect(port, &QSerialPort::errorOccurred, this, [lost](QSerialPort::SerialPortError error) {
            const QString reason = serialLoss(error);
            if (!reason.isEmpty())
                lost(reason);
        }, Qt::DirectConnection);
    }
}

void WorkerSide::request(const WorkerCommand &command)
{
    // A request still queued behind a detach is dropped, and no Answer is posted for it.
    if (!driver_)
        return;
    if (hold_ms_ > 0 && name_ == hold_link_) {
        QThread::msleep(static_cast<unsigned long>(hold_ms_));
        hold_ms_ = 0;
    }
    if (command.kind == WorkerCommand::Read)
        emit driver_->SigGetValuesByteArray(kUnitName, name_, command.station, command.addr);
    else
        emit driver_->SigSetValuesByteArray(kUnitName, name_, command.station, command.data, command.addr);
}

// With nothing attached the deletes do nothing, and Detached is posted all the same.
void WorkerSide::detach()
{
    // The driver first, then the link it was built on.
    delete driver_;
    // The disconnected handler is still in place, so aborting a connected socket posts a LinkLost
    // ahead of the Detached.
    if (auto *socket = qobject_cast<QAbstractSocket *>(link_))
        socket->abort();
    else if (auto *port = qobject_cast<QSerialPort *>(link_))
        port->close();
    delete link_;
    // Cleared so that serve and request no longer reach the deleted driver. generation_ stays, so
    // Detached carries the number of the link that ended.
    driver_ = nullptr;
    link_ = nullptr;
    WorkerEvent event;
    event.kind = WorkerEvent::Detached;
    post(event);
}

void WorkerSide::post(WorkerEvent event)
{
    event.generation = generation_;
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->events.push_back(event);
    }
    // Queued, so deliver runs later from the owner's event loop, when the event is already in the
    // mailbox.
    QMetaObject::invokeMethod(owner_, "deliver", Qt::QueuedConnection);
}
