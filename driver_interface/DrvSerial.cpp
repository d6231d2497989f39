/*
 * Moves a serial port's bytes whenever they are counted or written, so no event loop is needed.
 */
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
    // Only queues the bytes in Qt's buffer; the flush below hands them to the system.
    const qint64 queued = QSerialPort::writeData(data, maxSize);
    if (queued > 0)
        flush();
    return queued;
}

void DrvSerial::pump() const
{
    if (isOpen())
        LinkPump::pump(*const_cast<DrvSerial *>(this), qintptr(handle()), pumping_);
}
