#include "WaitLink.h"

#include "DrvEthernet.h"
#include "DrvSerial.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {
// A descriptor whose other end has gone: hung up, in error, or not open.
bool hungUp(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    if (descriptor < 0)
        return false;
    pollfd entry{};
    entry.fd = int(descriptor);
    entry.events = POLLIN;
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}
} // namespace

WaitLink::WaitLink(QIODevice *device, DrvSerial *serial, DrvEthernet *ethernet)
    : device_(device), serial_(serial), ethernet_(ethernet)
{
}

qintptr WaitLink::descriptor() const
{
    if (serial_)
        return qintptr(serial_->handle());
    if (ethernet_)
        return ethernet_->socketDescriptor();
    return -1;
}

qint64 WaitLink::bytesAvailable() const
{
    return device_ ? device_->bytesAvailable() : 0;
}

bool WaitLink::deliversNoMore() const
{
    if (!device_ || !device_->isOpen())
        return true;
    if (serial_)
        return hungUp(qintptr(serial_->handle()));
    if (ethernet_)
        return ethernet_->state() != QAbstractSocket::ConnectedState;
    return false;
}

qint64 WaitLink::discardInput()
{
    if (!device_ || bytesAvailable() <= 0)
        return 0;
    return device_->readAll().size();
}
