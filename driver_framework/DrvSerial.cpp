#include "DrvSerial.h"

#include "LinkPump.h"

DrvSerial::DrvSerial(QObject *parent) : QSerialPort(parent)
{
}

DrvSerial::DrvSerial(const QString &name, QObject *parent) : QSerialPort(name, parent)
{
}

DrvSerial::~DrvSerial() = default;

qint64 DrvSerial::bytesAvailable() const
{
    pump();
    return QSerialPort::bytesAvailable();
}

qint64 DrvSerial::writeData(const char *data, qint64 maxSize)
{
    const qint64 queued = QSerialPort::writeData(data, maxSize);
    if (queued > 0)
        flush();
    return queued;
}

void DrvSerial::pump() const
{
    if (pumping_ || !isOpen())
        return;
    pumping_ = true;
    auto *self = const_cast<DrvSerial *>(this);
    if (QSerialPort::bytesToWrite() > 0)
        self->flush();
    // Only wait when input is known to be there: a zero-time wait that finds
    // nothing would report a time-out error to the host.
    if (LinkPump::descriptorReadable(qintptr(handle())))
        self->waitForReadyRead(0);
    pumping_ = false;
}
