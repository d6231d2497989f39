// The whole request over a link whose far end sends random bytes: any length,
// split anywhere, early or late, now and then shaped into a frame that names
// the request's station and command. The request itself (device, number,
// count, station, timing, time budget) is random too, widened bit writes
// included. Whatever arrives, the driver sends exactly the frames the
// protocol lays out for the request, or none and the refusal for a request no
// frame can carry; its sleeps add up to no more than the prescribed waits of
// the frames it sent and its polling budget; it reports only statuses it has,
// and success only when the reply it read checks out, answers the frame it
// sent, and the values it hands back are the ones that reply carries.
#include <climits>

#include "DrvBase.h"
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
        // Each input is one transaction on its own: a late-reply guard left
        // by the input before would wait in real time and make an input's
        // outcome depend on the one before it (the guard has tests of its own).
        DrvBase settings;
        settings.params.insert(QStringLiteral("late_reply_guard_ms"), 0);
        driver.late_guard_.configure(settings);
    }
    MemoryLink link;
    FuzzProbe driver;
};

struct Timing
{
    int recv_timeout;
    float char_time;
    int character_3_5;
    int send_delay;

    int step() const { return qMax(1, character_3_5); }
    // The wait for a frame of length bytes to cross the line, in whole milliseconds.
    qint64 transfer(int length) const { return qint64(double(length) * double(char_time) + character_3_5); }
    qint64 polling() const { return recv_timeout > 0 ? qint64(recv_timeout + step() - 1) / step() * step() : 0; }
};

// The frames a request must put on the line: one, or for a widened bit
// write the read of the covering bytes and then their write.
struct Plan
{
    int refusal = Status_Ok;
    QList<FrameOracle::Frame> frames;
};

Plan planOf(int direction, const QString &device, int address, int count, int station, const QByteArray &values)
{
    Plan plan;
    qint64 start = 0;
    qint64 bits = 0;
    if (FrameOracle::widened(direction, device, address, count, start, bits)) {
        const int covering = int(qMin<qint64>(bits, INT_MAX));
        plan.frames = {FrameOracle::frame(0, device, int(start), covering, station, QByteArray()),
                       FrameOracle::frame(1, device, int(start), covering, station, QByteArray())};
        plan.refusal = plan.frames.at(1).refusal;
    } else {
        plan.frames = {FrameOracle::frame(direction, device, address, count, station, values)};
        plan.refusal = plan.frames.at(0).refusal;
    }
    return plan;
}

// Pieces of ten bytes or more take the station and command of the first
// frame (shape bit 0), error field 00 (bit 1) and STX, ETX and the checksum (bit 2).
void shapePieces(QList<QByteArray> &pieces, const Plan &plan, uint8_t shape)
{
    for (QByteArray &piece : pieces) {
        if (piece.size() < 10)
            continue;
        if ((shape & 1) && plan.refusal == Status_Ok)
            piece.replace(1, 4, plan.frames.at(0).head.left(4));
        if (shape & 2)
            piece.replace(5, 2, "00");
        if (shape & 4)
            FrameOracle::seal(piece);
    }
}

void checkFrames(const MemoryLink &link, const Plan &plan, int status)
{
    const QList<QByteArray> sent = link.frames();
    if (plan.refusal != Status_Ok) {
        FUZZ_CHECK(sent.isEmpty() && status == plan.refusal);
        return;
    }
    FUZZ_CHECK(!sent.isEmpty() && sent.size() <= plan.frames.size());
    for (int i = 0; i < sent.size(); ++i) {
        const FrameOracle::Frame &frame = plan.frames.at(i);
        FUZZ_CHECK(FrameOracle::sealed(sent.at(i)) && sent.at(i).size() == frame.length);
        FUZZ_CHECK(sent.at(i).mid(1, frame.head.size()) == frame.head);
    }
}

// The time the request may take: its send delay, and for every frame sent
// the two transfer waits and the polling budget. No single wait may be
// longer than the longest frame of the protocol takes.
void checkTime(const MemoryLink &link, const Timing &timing)
{
    qint64 allowed = qMax(0, timing.send_delay);
    for (const QByteArray &frame : link.frames())
        allowed += timing.transfer(int(frame.size())) + timing.transfer(FrameOracle::replyLength(frame)) + timing.polling();
    FUZZ_CHECK(VirtualClock::elapsedMs() <= allowed);
    const qint64 longest = qMax<qint64>(qMax(timing.send_delay, timing.step()),
                                        timing.transfer(FrameOracle::kLongestRequest));
    FUZZ_CHECK(VirtualClock::longestMs() <= longest);
}

// Sleeps one request may take: the send delay, then per transaction (two for
// a widened bit write) the two transfer waits and one per poll of the budget.
int mostSleeps(int recv_timeout, int step)
{
    const int polls = recv_timeout > 0 ? (recv_timeout + step - 1) / step : 0;
    return 1 + 2 * (2 + polls);
}

void checkSuccess(const MemoryLink &link, int direction, const QString &device, int address,
                  int count, int station, const QByteArray &data)
{
    const QByteArray reply = link.readSinceWrite();
    FUZZ_CHECK(FrameOracle::sealed(link.lastFrame()));
    FUZZ_CHECK(reply.size() >= 10 && FrameOracle::sealed(reply) && FrameOracle::errorFieldOk(reply));
    FUZZ_CHECK(FrameOracle::answers(reply, station, link.lastFrame().mid(3, 2)));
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
    // Mostly a station a frame can name, now and then any number.
    const int station = in.flag() ? in.number() : in.below(256);
    const Timing timing{in.below(48) - 8, float(in.below(4)) * 0.5f, in.below(4), in.below(3)};
    driver.recv_timeout_ = timing.recv_timeout;
    driver.char_time_ = timing.char_time;
    driver.character_3_5_ = timing.character_3_5;
    driver.send_delay_ = timing.send_delay;
    const uint8_t shape = in.take<uint8_t>();
    const QByteArray values = in.chunk();
    QList<QByteArray> pieces;
    while (!in.atEnd() && pieces.size() < kMostPieces)
        pieces.append(in.chunk());
    const Plan plan = planOf(direction, device, address, count, station, values);
    shapePieces(pieces, plan, shape);
    bench.link.setScript(pieces);

    VirtualClock::reset();
    QByteArray data = values;
    driver.last_status_ = Status_Ok;
    driver.ExecuteRequest(direction, device, address, 0, data, station, 0, count);
    const int status = driver.last_status_;

    FUZZ_CHECK(FrameOracle::driverStatus(status));
    FUZZ_CHECK(VirtualClock::sleeps() <= mostSleeps(driver.recv_timeout_, timing.step()));
    checkTime(bench.link, timing);
    checkFrames(bench.link, plan, status);
    if (bench.link.written().isEmpty())
        FUZZ_CHECK(status != Status_Ok);
    if (status == Status_Ok)
        checkSuccess(bench.link, direction, device, address, count, station, data);
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzTransaction)
