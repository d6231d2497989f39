// Request composition, at the codec: a request of random device, number,
// count, station and data becomes exactly the frame the protocol lays out for
// it, every field and every data byte (bits packed eight a byte, words' bytes
// with zeros where the data ends), or the refusal of a request no frame can
// carry; and a bit write that does not cover whole bytes is planned as the
// protocol's rules widen it, the caller's bits merged into the bytes read
// without touching anything outside them.
#include <climits>

#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "TestFrames.h"
#include "VigorVHCodec.h"

namespace {
void checkFrame(const VigorVHRequest &request, const QByteArray &data)
{
    const VigorVHCodec::Frame composed = VigorVHCodec::compose(request, data);
    const FrameOracle::Frame frame = FrameOracle::frame(request.direction, request.device, request.number,
                                                        request.count, request.station, data);
    FUZZ_CHECK(composed.status == frame.refusal);
    FUZZ_CHECK(VigorVHCodec::checkFields(request) == frame.refusal);
    if (frame.refusal != Status_Ok) {
        FUZZ_CHECK(composed.reply_length == 0 && composed.bytes.isEmpty());
        return;
    }
    FUZZ_CHECK(composed.reply_length == frame.reply_length && composed.bytes.size() == frame.length);
    FUZZ_CHECK(composed.bytes == vhFrame(frame.head + frame.data));
}

// The caller's bits from plan.merge_at on, at most count of them, the rest as read.
void checkMerge(FuzzInput &in, const VigorVHCodec::BitWritePlan &plan, int count, const QByteArray &callers)
{
    const QByteArray read = in.bytes(size_t(qBound(0, plan.count, 2048)));
    QByteArray merged = read;
    VigorVHCodec::mergeBits(merged, plan.merge_at, callers, count);
    FUZZ_CHECK(merged.size() == read.size());
    const qint64 given = qMin<qint64>(count, callers.size());
    for (int pos = 0; pos < merged.size(); ++pos) {
        const bool callers_bit = pos >= plan.merge_at && pos - qint64(plan.merge_at) < given;
        FUZZ_CHECK(merged.at(pos) == (callers_bit ? callers.at(pos - plan.merge_at) : read.at(pos)));
    }
}

void checkPlan(FuzzInput &in, const VigorVHRequest &request, const QByteArray &data)
{
    qint64 start = 0;
    qint64 bits = 0;
    const bool widened = FrameOracle::widened(request.direction, request.device, request.number,
                                              request.count, start, bits);
    if (request.direction != 1 || FrameOracle::kind(request.device) != 1) {
        FUZZ_CHECK(!widened);
        return;
    }
    const VigorVHCodec::BitWritePlan plan = VigorVHCodec::planBitWrite(request.number, request.count);
    FUZZ_CHECK(plan.widened == widened);
    if (!widened)
        return;
    FUZZ_CHECK(plan.start == start && plan.count == qMin<qint64>(bits, INT_MAX));
    FUZZ_CHECK(plan.merge_at == request.number - start && plan.merge_at >= 0 && plan.merge_at < 8);
    checkMerge(in, plan, request.count, data);
}
} // namespace

int fuzzCompose(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    VigorVHRequest request;
    request.direction = in.below(3);   // 2 is a write too
    request.device = FrameOracle::deviceName(in.take<uint8_t>());
    request.number = in.number();
    request.count = in.flag() ? in.below(64) : in.number();
    request.station = in.flag() ? in.below(256) : in.number();
    const QByteArray data = in.chunk();
    checkFrame(request, data);
    checkPlan(in, request, data);
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzCompose)
