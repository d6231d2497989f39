#include "VigorVH.h"

// TODO(protocol): stub.
void VigorVH::ExecuteRequest(int direction, const QString &device, int address, int length,
                             QByteArray &data, int station, int extra, int count)
{
    DriverBasic::ExecuteRequest(direction, device, address, length, data, station, extra, count);
}
