#include "VigorVH.h"

// TODO(protocol): serial timing of this driver.
VigorVH::VigorVH(QString name, DrvSerial *serial, DrvEthernet *ethernet)
    : DriverBasic(name, serial, ethernet), device_table_(nullptr)
{
    InitDeviceTable();
}

VigorVH::~VigorVH()
{
    VigorVH::ReleaseDeviceTable();
}
