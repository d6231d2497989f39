// Reply parsing: a request of random device, number, count and station is
// composed, and a random reply of exactly its expected length (now and then
// given a right checksum and error field, so that decoding is reached) is
// parsed. Whatever the bytes, the parser reads nothing outside them, reports
// success only for a reply that checks out, and hands back exactly the values
// that reply carries.
#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzProbe.h"
#include "FuzzTarget.h"

namespace {
// Longer replies say nothing new and only slow the runs down.
constexpr int kLongestReply = 1 << 12;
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
                int station, const QByteArray &reply)
{
    QByteArray data = kUntouched;
    const int status = driver.ParseResponse(direction, device, address, 0, data, QByteArray(), reply,
                                            station, 0, count);
    FUZZ_CHECK(FrameOracle::driverStatus(status));
    if (status != Status_Ok) {
        FUZZ_CHECK(data == kUntouched);
        return;
    }
    FUZZ_CHECK(reply.size() >= 10 && FrameOracle::sealed(reply) && FrameOracle::errorFieldOk(reply));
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
    const bool clean_error = in.flag();

    QByteArray values = in.chunk();
    QByteArray request;
    driver.last_status_ = Status_Ok;
    const int expected = driver.ComposeRequest(direction, device, address, 0, values, request,
                                               station, 0, count);
    if (expected == 0) {
        FUZZ_CHECK(request.isEmpty());
    } else {
        FUZZ_CHECK(expected >= 10 && driver.last_status_ == Status_Ok && FrameOracle::sealed(request));
        FUZZ_CHECK(FrameOracle::kind(device) != 0);
    }

    if (expected > 0 && expected <= kLongestReply) {
        QByteArray reply = replyOf(in, expected);
        if (clean_error)
            reply.replace(5, 2, "00");
        if (seal)
            FrameOracle::seal(reply);
        checkParse(driver, direction, device, address, count, station, reply);
    } else {
        // Replies the loop would never hand over, of any length: no reads past their end.
        checkParse(driver, direction, device, address, count, station, in.rest());
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzReply)
