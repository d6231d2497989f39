// Reply parsing, at the codec: a request of random device, number, count and
// station is composed and checked against the frame the protocol lays out
// for it (or the refusal of a request no frame can carry), and a random reply
// of exactly its expected length (now and then given a right checksum, error
// field, or the request's station and command, so that decoding is reached)
// is parsed. Whatever the bytes, the parser reads nothing outside them,
// reports success only for a reply that checks out and answers this request,
// and hands back exactly the values that reply carries.
#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "VigorVHCodec.h"

namespace {
// A reply of exactly length bytes: the input's bytes, repeated where they run out.
QByteArray replyOf(FuzzInput &in, int length)
{
    QByteArray reply = in.bytes(size_t(length));
    reply.reserve(length);
    if (reply.isEmpty())
        reply.append('\0');
    while (reply.size() < length)
        reply.append(reply.left(length - reply.size()));
    return reply;
}

void checkParse(const VigorVHRequest &request, const QByteArray &frame, const QByteArray &reply)
{
    const VigorVHCodec::Reply parsed = VigorVHCodec::parse(request, frame, reply);
    FUZZ_CHECK(FrameOracle::driverStatus(parsed.status));
    if (parsed.status != Status_Ok) {
        FUZZ_CHECK(parsed.values.isEmpty());
        return;
    }
    FUZZ_CHECK(reply.size() >= 10 && FrameOracle::sealed(reply) && FrameOracle::errorFieldOk(reply));
    FUZZ_CHECK(frame.size() >= 5
               && FrameOracle::answers(reply, request.station, QByteArray::fromRawData(frame.constData() + 3, 2)));
    if (!request.isRead())
        FUZZ_CHECK(parsed.values.isEmpty());
    else
        FUZZ_CHECK(parsed.values == FrameOracle::readValues(request.device, request.number, request.count, reply));
}
} // namespace

int fuzzReply(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    VigorVHRequest request;
    request.direction = in.below(2);
    request.device = FrameOracle::deviceName(in.take<uint8_t>());
    request.number = in.number();
    request.count = in.number();
    request.station = in.number();
    const bool seal = in.flag();
    // One byte for two choices, so that the inputs kept from before read as they did.
    const uint8_t shape = in.take<uint8_t>();
    const bool clean_error = shape & 1;
    const bool echo = shape & 2;

    const QByteArray values = in.chunk();
    const VigorVHCodec::Frame composed = VigorVHCodec::compose(request, values);
    const FrameOracle::Frame frame = FrameOracle::frame(request.direction, request.device, request.number,
                                                        request.count, request.station, values);
    if (frame.refusal != Status_Ok) {
        FUZZ_CHECK(composed.status == frame.refusal && composed.reply_length == 0 && composed.bytes.isEmpty());
    } else {
        FUZZ_CHECK(composed.status == Status_Ok && composed.reply_length == frame.reply_length);
        FUZZ_CHECK(composed.bytes.size() == frame.length && FrameOracle::sealed(composed.bytes));
        FUZZ_CHECK(QByteArray::fromRawData(composed.bytes.constData() + 1, frame.head.size()) == frame.head);
    }
    FUZZ_CHECK(composed.reply_length <= FrameOracle::kLongestReply
               && composed.bytes.size() <= FrameOracle::kLongestRequest);

    if (composed.reply_length > 0) {
        QByteArray reply = replyOf(in, composed.reply_length);
        if (clean_error)
            reply.replace(5, 2, "00");
        if (echo)
            reply.replace(1, 4, composed.bytes.mid(1, 4));
        if (seal)
            FrameOracle::seal(reply);
        checkParse(request, composed.bytes, reply);
    } else {
        // Replies the loop would never hand over, of any length: no reads past their end.
        checkParse(request, composed.bytes, in.rest());
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzReply)
