#include "VigorVH.h"

#include "DrvStatus.h"

// TODO(protocol): stub.
unsigned char VigorVH::CalcChecksum(const char *, int, int) { return 0; }
int VigorVH::VerifyChecksum(const char *, int, int) { return Protocol_Invalid_Checksum; }
int VigorVH::CheckReplyError(const QByteArray &) { return Status_Ok; }
