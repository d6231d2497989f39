#include "VigorVH.h"

#include "DrvStatus.h"

// TODO(simulation): stub.
StationImage *VigorVH::StationMemory(int) { return nullptr; }
void VigorVH::SimulateRequest(int, const QString &, int, int, QByteArray &data, int, int, int)
{
    data.clear();
    last_status_ = Protocol_Invalid_Device;
}
