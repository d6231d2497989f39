// The whole request over a link whose far end sends random bytes: any length,
// split anywhere, early or late. The request itself (device, number, count,
// station, timing, time budget) is random too, widened bit writes included.
// Whatever arrives, the driver ends within its polling budget, reports only
// statuses it has, and reports success only when the reply it read checks out
// and the values it hands back are the ones that reply carries.
#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzProbe.h"
#include "FuzzTarget.h"
#include "MemoryLink.h"
#include "VirtualClock.h"

namespace {
constexpr int kMostPieces = 512;

struct Bench
{
    Bench()
    {
        driver.link_ = &link;
        driver.no_link_ = false;
    }
    MemoryLink link;
    FuzzProbe driver;
};

// Sleeps one request may take: the send delay, then per transaction (two for
// a widened bit write) the two transfer waits and one per poll of the budget.
int mostSleeps(int recv_timeout, int step)
{
    const int polls = recv_timeout > 0 ? (recv_timeout + step - 1) / step : 0;
    return 1 + 2 * (2 + polls);
}

void checkSuccess(const MemoryLink &link, int direction, const QString &device, int address,
                  int count, const QByteArray &data)
{
    const QByteArray reply = link.readSinceWrite();
    FUZZ_CHECK(FrameOracle::sealed(link.lastFrame()));
    FUZZ_CHECK(reply.size() >= 10 && FrameOracle::sealed(reply) && FrameOracle::errorFieldOk(reply));
    if (direction == 0)
        FUZZ_CHECK(data == FrameOracle::readValues(device, address, count, reply));
    else
        FUZZ_CHECK(reply.size() == 10);
}
} // namespace

int fuzzTransaction(const uint8_t *bytes, size_t size)
{
    static Bench bench;
    FuzzProbe &driver = bench.driver;
    FuzzInput in(bytes, size);
    const int direction = in.below(2);
    const QString device = FrameOracle::deviceName(in.take<uint8_t>());
    const int address = in.number();
    const int count = in.number();
    const int station = in.below(256);
    driver.recv_timeout_ = in.below(48) - 8;
    driver.char_time_ = float(in.below(4)) * 0.5f;
    driver.character_3_5_ = in.below(4);
    driver.send_delay_ = in.below(3);
    const QByteArray values = in.chunk();
    QList<QByteArray> pieces;
    while (!in.atEnd() && pieces.size() < kMostPieces)
        pieces.append(in.chunk());
    bench.link.setScript(pieces);

    VirtualClock::reset();
    QByteArray data = values;
    driver.last_status_ = Status_Ok;
    driver.ExecuteRequest(direction, device, address, 0, data, station, 0, count);
    const int status = driver.last_status_;

    FUZZ_CHECK(FrameOracle::driverStatus(status));
    FUZZ_CHECK(VirtualClock::sleeps() <= mostSleeps(driver.recv_timeout_, qMax(1, driver.character_3_5_)));
    if (bench.link.written().isEmpty())
        FUZZ_CHECK(status != Status_Ok);
    if (status == Status_Ok)
        checkSuccess(bench.link, direction, device, address, count, data);
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzTransaction)
