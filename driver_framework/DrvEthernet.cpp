#include "DrvEthernet.h"

#include "LinkPump.h"

DrvEthernet::DrvEthernet(QObject *parent) : QTcpSocket(parent)
{
}

DrvEthernet::~DrvEthernet() = default;

qint64 DrvEthernet::bytesAvailable() const
{
    pump();
    return QTcpSocket::bytesAvailable();
}

qint64 DrvEthernet::writeData(const char *data, qint64 len)
{
    const qint64 queued = QTcpSocket::writeData(data, len);
    if (queued > 0)
        flush();
    return queued;
}

void DrvEthernet::pump() const
{
    if (pumping_ || state() != QAbstractSocket::ConnectedState)
        return;
    pumping_ = true;
    auto *self = const_cast<DrvEthernet *>(this);
    if (QTcpSocket::bytesToWrite() > 0)
        self->flush();
    // Only wait when input is known to be there: a zero-time wait that finds
    // nothing would report a time-out error to the host.
    if (LinkPump::descriptorReadable(socketDescriptor()))
        self->waitForReadyRead(0);
    pumping_ = false;
}
