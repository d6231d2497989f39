// Construction with this driver's serial timing, and destruction.
#include "VigorVH.h"

#include <QDebug>

#include "DrvSerial.h"

VigorVH::VigorVH(QString name, DrvSerial *serial, DrvEthernet *ethernet)
    : DriverBasic(name, serial, ethernet), device_table_(nullptr)
{
    if (serial_)
        SetSerialTiming();
    InitDeviceTable();
}

VigorVH::~VigorVH()
{
    VigorVH::ReleaseDeviceTable();
}

void VigorVH::SetSerialTiming()
{
    const quint8 bits = quint8(SerialCharacterBits());
    const qint32 speed = serial_->baudRate();
    // Seconds per character; a line that reports no speed counts as one without character time.
    const double t = speed > 0 ? double(bits) / speed : 0.0;
    char_time_ = float(t);
    interval_timeout_ = int((t + 1.0) * 1000.0);
    character_3_5_ = 1;
    qDebug() << "interval_timeout_:" << interval_timeout_;
    qDebug() << "character_3_5_:" << character_3_5_;
}
