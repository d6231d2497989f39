#include "VigorVH.h"

#include "DrvStatus.h"

// TODO(protocol): stub.
int VigorVH::ReceiveReply(int, int, int &) { return Command_Timeout; }
int VigorVH::ParseResponse(int, const QString &, int, int, QByteArray &, const QByteArray &,
                           const QByteArray &, int, int, int)
{
    return Protocol_Invalid_Device;
}
int VigorVH::ParseReadReply(int, const QString &, int, QByteArray &, const QByteArray &, int) { return Protocol_Invalid_Checksum; }
int VigorVH::ParseWriteReply(int, const QString &, int, QByteArray &, const QByteArray &, int) { return Protocol_Invalid_Checksum; }
