#include "VigorVH.h"

#include "DrvStatus.h"

// TODO(protocol): stub.
int VigorVH::ComposeRequest(int, const QString &, int, int, QByteArray &, QByteArray &, int, int, int)
{
    last_status_ = Protocol_Invalid_Device;
    return 0;
}
int VigorVH::BuildReadBits(int, const QString &, int, int, QByteArray &) { return 0; }
int VigorVH::BuildReadWords(int, const QString &, int, int, QByteArray &, int) { return 0; }
int VigorVH::BuildWriteBits(int, const QString &, int, int, const QByteArray &, QByteArray &) { return 0; }
int VigorVH::BuildWriteWords(int, const QString &, int, int, const QByteArray &, QByteArray &, int) { return 0; }
