// Bit writes that do not cover whole bytes: the protocol writes several bits
// only as whole bytes, so such a write reads the covering bytes, merges the
// caller's bits into them and writes the bytes back.
#include "VigorVH.h"

#include <limits>

#include "BlockingSleep.h"
#include "DrvStatus.h"

namespace {
// The whole bytes that hold bits address .. address + count - 1, as a first
// bit and a bit count. A count beyond int is kept at the largest int: no
// frame carries either, and the fields check refuses both alike.
void coveringBytes(int address, int count, int &start, int &bits)
{
    const int offset = address % 8;
    const qint64 span = qint64(count) + offset + 7 - (qint64(address) + count - 1) % 8;
    start = address - offset;
    bits = int(qMin<qint64>(span, std::numeric_limits<int>::max()));
}

// The caller's bits from index offset on: at most count of them, and where the
// caller's array ends early the remaining bits keep the values just read.
void mergeBits(QByteArray &bits, int offset, const QByteArray &callers, int count)
{
    const qint64 given = qMin<qint64>(count, callers.size());
    const qint64 end = qMin<qint64>(qint64(offset) + given, bits.size());
    for (qint64 pos = offset; pos < end; ++pos)
        bits[int(pos)] = callers.at(int(pos - offset));
}
} // namespace

void VigorVH::ExecuteRequest(int direction, const QString &device, int address, int length,
                             QByteArray &data, int station, int extra, int count)
{
    const QByteArray callers = data;
    blockingSleep(send_delay_);

    // A single bit has its own command; negative numbers are refused by the
    // composition, so they are not widened either.
    const bool widen = direction == kWrite && DeviceKind(device) == 1 && count != 1
                       && ((address | count) & 7) != 0 && address >= 0 && count >= 0;
    if (!widen) {
        RunTransaction(direction, device, address, length, data, station, extra, count);
        return;
    }
    int start = 0;
    int bits = 0;
    coveringBytes(address, count, start, bits);
    // The write half is checked before the read half goes out: a write that
    // can never be sent must not leave a read behind on the line.
    const int write_fields = CheckRequestFields(kWrite, device, start, station, bits);
    if (write_fields != Status_Ok) {
        last_status_ = write_fields;
        return;
    }
    RunTransaction(kRead, device, start, length, data, station, extra, bits);
    if (last_status_ != Status_Ok)
        return;
    mergeBits(data, address - start, callers, count);
    RunTransaction(kWrite, device, start, length, data, station, extra, bits);
}
