#include "VigorVH.h"

#include "DrvStatus.h"

// TODO(protocol): stub.
void VigorVH::InitDeviceTable() { device_table_ = new QMap<QString, int>; }
void VigorVH::ReleaseDeviceTable()
{
    delete device_table_;
    device_table_ = nullptr;
}
int VigorVH::CheckDeviceType(int, const QString &) { return Protocol_Invalid_Device; }
int VigorVH::DeviceKind(const QString &) { return 0; }
