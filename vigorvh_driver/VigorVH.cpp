// Construction with this driver's serial timing, the device table's life, and destruction.
#include "VigorVH.h"

#include <QDebug>

#include "DrvSerial.h"
#include "DrvStatus.h"
#include "VigorVHDeviceTable.h"
#include "VigorVHLogging.h"

VigorVH::VigorVH(QString name, DrvSerial *serial, DrvEthernet *ethernet)
    : DriverBasic(name, serial, ethernet), device_table_(nullptr)
{
    if (serial_)
        SetSerialTiming();
    InitDeviceTable();
}

VigorVH::~VigorVH()
{
    FinishRequests();   // a request still running uses the device table
    VigorVH::ReleaseDeviceTable();
}

void VigorVH::SetSerialTiming()
{
    const quint8 bits = quint8(SerialCharacterBits());
    const qint32 speed = serial_->baudRate();
    // Seconds per character; a line that reports no speed counts as one without character time.
    const double char_time_s = speed > 0 ? double(bits) / speed : 0.0;
    // char_time_ in seconds, where the core's UpdateTiming stores milliseconds:
    // the waits take n x char_time_ as milliseconds, so this driver's waits
    // after a frame are about its settling time of 1 ms alone.
    char_time_ = float(char_time_s);
    // The pass-through's poll step, ms: one second and one character.
    interval_timeout_ = int((char_time_s + 1.0) * 1000.0);
    // Settling time after a frame and the reply wait's poll step, ms.
    character_3_5_ = 1;
    qCDebug(lcDriver) << "interval_timeout_:" << interval_timeout_;
    qCDebug(lcDriver) << "character_3_5_:" << character_3_5_;
}

void VigorVH::InitDeviceTable()
{
    device_table_ = VigorVHDeviceTable::begin();
}

void VigorVH::ReleaseDeviceTable()
{
    device_table_ = nullptr;
}

int VigorVH::CheckDeviceType(int, const QString &device)
{
    return device_table_ && VigorVHDeviceTable::find(device) ? Status_Ok : Protocol_Invalid_Device;
}

const VigorVHDevice *VigorVH::KnownDevice(const QString &device) const
{
    const VigorVHDevice *known = VigorVHDeviceTable::find(device);
    if (!known)
        qCDebug(lcDriver) << "Warning: unrecognized type:" << device;
    return known;
}

int VigorVH::DeviceKind(const QString &device)
{
    const VigorVHDevice *known = KnownDevice(device);
    return known ? int(known->kind) : 0;
}
