/*
 * Moves a TCP socket's bytes whenever they are counted or written, so no event loop is needed.
 */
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
    // pumping_ stops recursion when a readyRead handler calls bytesAvailable() during the pump.
    if (state() == QAbstractSocket::ConnectedState)
        LinkPump::pump(*const_cast<DrvEthernet *>(this), socketDescriptor(), pumping_);
}
