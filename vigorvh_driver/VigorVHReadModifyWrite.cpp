// Bit writes that do not cover whole bytes go out as a read of the covering
// bytes and a write of them back, the caller's bits merged in between.
#include "VigorVH.h"

#include "BlockingSleep.h"
#include "DrvStatus.h"
#include "VigorVHCodec.h"

void VigorVH::ExecuteRequest(int direction, const QString &device, int address, int length,
                             QByteArray &data, int station, int extra, int count)
{
    const QByteArray callers = data;
    blockingSleep(send_delay_);

    const bool bit_write = direction == RequestDirection::Write
                           && DeviceKind(device) == int(VigorVHDeviceKind::Bit);
    const VigorVHCodec::BitWritePlan plan = bit_write ? VigorVHCodec::planBitWrite(address, count)
                                                      : VigorVHCodec::BitWritePlan();
    if (!plan.widened) {
        RunTransaction(direction, device, address, length, data, station, extra, count);
        return;
    }
    // The write half is checked before the read half goes out: a write that
    // can never be sent must not leave a read behind on the line.
    const int write_fields = VigorVHCodec::checkFields(
        VigorVHRequest{RequestDirection::Write, device, plan.start, plan.count, length, station, extra});
    if (write_fields != Status_Ok) {
        last_status_ = write_fields;
        return;
    }
    RunTransaction(RequestDirection::Read, device, plan.start, length, data, station, extra, plan.count);
    if (last_status_ != Status_Ok)
        return;
    VigorVHCodec::mergeBits(data, plan.merge_at, callers, count);
    RunTransaction(RequestDirection::Write, device, plan.start, length, data, station, extra, plan.count);
}
