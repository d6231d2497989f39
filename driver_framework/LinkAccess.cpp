/*
 * Carries out link operations for a request whose thread may not be the link's own. begin chooses
 * the mode from where the link's thread stands, and end resets it. For a link elsewhere, carryOut
 * posts the operation as a ticket and waits for it within the budget. A failure lasts until end or
 * the next begin, so carryOut refuses later operations at once instead of waiting again.
 */
#include "LinkAccess.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QtDebug>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "FrameworkLogging.h"
#include "LinkTicket.h"
#include "LinkWatch.h"
#include "RequestGate.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {
// How often a waiting request looks whether the link or its thread has gone.
constexpr int kLookMs = 10;

// A descriptor whose other end has gone: hung up, in error, or not open.
bool hungUp(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    if (descriptor < 0)
        return false;
    pollfd entry{};
    entry.fd = int(descriptor);
    entry.events = POLLIN;
    // The zero timeout makes this a look, not a wait. poll reports the three error events even
    // though only POLLIN was asked for.
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

void warnGone()
{
    qCWarning(lcFramework, "Link_Unavailable: the link has been deleted");
}

void warnFinished()
{
    qCWarning(lcFramework, "Link_Unavailable: the link's thread has finished");
}
} // namespace

LinkAccess::LinkAccess(RequestGate &gate) : gate_(gate)
{
}

LinkAccess::~LinkAccess()
{
    if (watch_)
        watch_->release();
}

void LinkAccess::bind(QIODevice *device, DrvSerial *serial, DrvEthernet *ethernet)
{
    if (watch_)
        watch_->release();
    // A null device leaves no watch, and begin then succeeds in plain mode.
    watch_.reset();
    device_ = device;
    serial_ = serial;
    ethernet_ = ethernet;
    if (device_)
        watch_ = LinkWatch::create(device_);
}

bool LinkAccess::begin(int budget_ms)
{
    mode_ = Mode::Plain;
    if (!watch_)
        return true;
    // At least 1 ms, so a zero or negative time-out still lets a ticket be waited for.
    budget_ms_ = qMax(1, budget_ms);
    switch (watch_->where()) {
    case LinkWatch::Where::Here:
        return true;
    case LinkWatch::Where::Gone:
        mode_ = Mode::Failed;
        warnGone();
        return false;
    case LinkWatch::Where::Ended:
        mode_ = Mode::Failed;
        warnFinished();
        return false;
    case LinkWatch::Where::Elsewhere:
        break;
    }
    mode_ = Mode::Remote;
    // Reached at once or not at all: a request that cannot have the link sends nothing.
    return carryOut([] {});
}

void LinkAccess::end()
{
    mode_ = Mode::Plain;
}

// The budget applies to each operation, not to the request as a whole, since the clock starts anew
// here.
bool LinkAccess::carryOut(std::function<void()> operation)
{
    if (mode_ == Mode::Failed)
        return false;
    auto ticket = std::make_shared<LinkTicket>(watch_, std::move(operation));
    LinkTicket::post(ticket);
    // The ticket is now posted in two places, and it is withdrawn from both below, however the
    // wait ended.
    gate_.post(ticket);
    bool gone = !watch_->wake();
    bool ended = false;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    while (!gone) {
        const qint64 left_ms = budget_ms_ - clock.elapsed();
        if (left_ms <= 0)
            break;
        // Waiting in short slices lets a vanished link be noticed early: a budget of 25 ms is
        // spent as waits of about 10, 10 and 5 ms.
        if (ticket->waitFor(int(qMin<qint64>(left_ms, kLookMs)))) {
            done = true;
            break;
        }
        const LinkWatch::Where where = watch_->where();
        gone = where == LinkWatch::Where::Gone;
        ended = where == LinkWatch::Where::Ended;
        if (ended)
            break;
    }
    gate_.withdraw(ticket);
    LinkTicket::withdraw(ticket);
    // A ticket that can no longer be abandoned counts as carried out, even if the wait ended
    // first. Operations write to their caller's locals by reference, so none may run after this
    // function has returned.
    if (done || !ticket->abandon())
        return true;
    mode_ = Mode::Failed;
    if (gone)
        warnGone();
    else if (ended)
        warnFinished();
    else
        qCWarning(lcFramework, "Link_Unavailable: the link's thread did not serve the request within %d ms "
                               "(it is blocked or runs no event loop)", budget_ms_);
    return false;
}

qint64 LinkAccess::bytesAvailable()
{
    // Stays 0 when the operation is not carried out, so a caller must ask failed() to tell a lost
    // link from an empty one.
    qint64 n = 0;
    perform([this, &n] { n = device_->bytesAvailable(); });
    return n;
}

QByteArray LinkAccess::readAll()
{
    QByteArray bytes;
    perform([this, &bytes] { bytes = device_->readAll(); });
    return bytes;
}

void LinkAccess::write(const QByteArray &bytes)
{
    // Neither a short write nor a failed one is returned; a lost link shows in failed().
    perform([this, &bytes] { device_->write(bytes.constData(), bytes.size()); });
}

void LinkAccess::clearSerial()
{
    perform([this] { serial_->clear(QSerialPort::AllDirections); });
}

void LinkAccess::waitForBytesWritten(int timeout_ms)
{
    perform([this, timeout_ms] { device_->waitForBytesWritten(timeout_ms); });
}

void LinkAccess::waitForReadyRead(int timeout_ms)
{
    perform([this, timeout_ms] { device_->waitForReadyRead(timeout_ms); });
}

qintptr LinkAccess::descriptor()
{
    // Stays -1 for a device that is neither serial nor ethernet, and when the operation is not
    // carried out.
    qintptr descriptor = -1;
    perform([this, &descriptor] {
        if (serial_)
            descriptor = qintptr(serial_->handle());
        else if (ethernet_)
            descriptor = ethernet_->socketDescriptor();
    });
    return descriptor;
}

bool LinkAccess::deliversNoMore()
{
    // Starts as true, so an operation that never ran ends a wait for input instead of prolonging
    // it. An open device of another kind is taken to deliver more.
    bool no_more = true;
    perform([this, &no_more] {
        if (!device_ || !device_->isOpen())
            no_more = true;
        else if (serial_)
            no_more = hungUp(qintptr(serial_->handle()));
        else if (ethernet_)
            no_more = ethernet_->state() != QAbstractSocket::ConnectedState;
        else
            no_more = false;
    });
    return no_more || failed();
}
