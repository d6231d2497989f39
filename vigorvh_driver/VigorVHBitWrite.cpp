// Bit writes that do not cover whole bytes: the protocol writes several bits
// only as whole bytes, so such a write reads the covering bytes, merges the
// caller's bits into them and writes the bytes back.
#include "VigorVHCodec.h"

#include <limits>

VigorVHCodec::BitWritePlan VigorVHCodec::planBitWrite(int number, int count)
{
    BitWritePlan plan;
    plan.widened = count != 1 && ((number | count) & 7) != 0 && number >= 0 && count >= 0;
    if (!plan.widened)
        return plan;
    // The whole bytes that hold bits number .. number + count - 1. A bit count
    // beyond int is kept at the largest int: no frame carries either, and the
    // fields check refuses both alike.
    const int offset = number % 8;
    const qint64 span = qint64(count) + offset + 7 - (qint64(number) + count - 1) % 8;
    plan.start = number - offset;
    plan.count = int(qMin<qint64>(span, std::numeric_limits<int>::max()));
    plan.merge_at = offset;
    return plan;
}

void VigorVHCodec::mergeBits(QByteArray &bits, int offset, const QByteArray &callers, int count)
{
    const qint64 given = qMin<qint64>(count, callers.size());
    const qint64 end = qMin<qint64>(qint64(offset) + given, bits.size());
    for (qint64 pos = offset; pos < end; ++pos)
        bits[int(pos)] = callers.at(int(pos - offset));
}
