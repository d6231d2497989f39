// Reply parsing: a request of random device, number, count and station is
// composed and checked against the frame the protocol lays out for it (or
// the refusal of a request no frame can carry), and a random reply of exactly
// its expected length (now and then given a right checksum, error field, or
// the request's station and command, so that decoding is reached) is parsed.
// Whatever the bytes, the parser reads nothing outside them, reports success
// only for a reply that checks out and answers this request, and hands back
// exactly the values that reply carries.
#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzProbe.h"
#include "FuzzTarget.h"

namespace {
const QByteArray kUntouched("untouched");

// A reply of exactly length bytes: the input's bytes, repeated where they run out.
QByteArray replyOf(FuzzInput &in, int length)
{
    QByteArray reply = in.bytes(size_t(length));
    if (reply.isEmpty())
        reply.append('\0');
    while (reply.size() < length)
        reply.append(reply.left(length - reply.size()));
    return reply;
}

void checkParse(FuzzProbe &driver, int direction, const QString &device, int address, int count,
                int station, const QByteArray &request, const QByteArray &reply)
{
    QByteArray data = kUntouched;
    const int status = driver.ParseResponse(direction, device, address, 0, data, request, reply,
                                            station, 0, count);
    FUZZ_CHECK(FrameOracle::driverStatus(status));
    if (status != Status_Ok) {
        FUZZ_CHECK(data == kUntouched);
        return;
    }
    FUZZ_CHECK(reply.size() >= 10 && FrameOracle::sealed(reply) && FrameOracle::errorFieldOk(reply));
    FUZZ_CHECK(FrameOracle::answers(reply, station, request.mid(3, 2)));
    if (direction != 0)
        FUZZ_CHECK(data == kUntouched);
    else
        FUZZ_CHECK(data == FrameOracle::readValues(device, address, count, reply));
}

} // namespace

int fuzzReply(const uint8_t *bytes, size_t size)
{
    static FuzzProbe driver;
    FuzzInput in(bytes, size);
    const int direction = in.below(2);
    const QString device = FrameOracle::deviceName(in.take<uint8_t>());
    const int address = in.number();
    const int count = in.number();
    const int station = in.number();
    const bool seal = in.flag();
    // One byte for two choices, so that the inputs kept from before read as they did.
    const uint8_t shape = in.take<uint8_t>();
    const bool clean_error = shape & 1;
    const bool echo = shape & 2;

    QByteArray values = in.chunk();
    QByteArray request;
    driver.last_status_ = Status_Ok;
    const int expected = driver.ComposeRequest(direction, device, address, 0, values, request,
                                               station, 0, count);
    const FrameOracle::Frame frame = FrameOracle::frame(direction, device, address, count, station, values);
    if (frame.refusal != Status_Ok) {
        FUZZ_CHECK(expected == 0 && request.isEmpty() && driver.last_status_ == frame.refusal);
    } else {
        FUZZ_CHECK(expected == frame.reply_length && driver.last_status_ == Status_Ok);
        FUZZ_CHECK(request.size() == frame.length && FrameOracle::sealed(request));
        FUZZ_CHECK(request.mid(1, frame.head.size()) == frame.head);
    }
    FUZZ_CHECK(expected <= FrameOracle::kLongestReply && request.size() <= FrameOracle::kLongestRequest);

    if (expected > 0) {
        QByteArray reply = replyOf(in, expected);
        if (clean_error)
            reply.replace(5, 2, "00");
        if (echo)
            reply.replace(1, 4, request.mid(1, 4));
        if (seal)
            FrameOracle::seal(reply);
        checkParse(driver, direction, device, address, count, station, request, reply);
    } else {
        // Replies the loop would never hand over, of any length: no reads past their end.
        checkParse(driver, direction, device, address, count, station, request, in.rest());
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzReply)
