// One request over the link: compose, drop stale input, write, wait for the
// reply, check its length exactly and hand it to the protocol's parser.
#include "DriverBasic.h"

#include <QDebug>

#include "BlockingSleep.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "FrameworkLogging.h"

// The delay blocks the calling thread before every attempt, retries included, because the whole
// transaction starts from here.
void DriverBasic::ExecuteRequest(int direction, const QString &device, int address, int length,
                                 QByteArray &data, int station, int extra, int count)
{
    blockingSleep(send_delay_);
    RunTransaction(direction, device, address, length, data, station, extra, count);
}

// The outcome is left in last_status_, which the caller sets to Status_Ok before each attempt;
// each early return below comes with another status already set.
void DriverBasic::RunTransaction(int direction, const QString &device, int address, int length,
                                 QByteArray &data, int station, int extra, int count)
{
    QByteArray request;
    const int expected = ComposeRequest(direction, device, address, length, data, request, station,
                                        extra, count);
    if (last_status_ != Status_Ok)
        return;
    // Without a reply length there is nothing to wait for, so the request is refused before a byte
    // goes out.
    if (expected == 0) {
        last_status_ = Protocol_Invalid_Length;
        return;
    }
    if (!link_) {
        last_status_ = Link_Unavailable;
        return;
    }
    if (!SendRequest(request)) {
        last_status_ = Dcc_Stop;
        qCDebug(lcFramework) << "Dcc_Stop";
        return;
    }

    int received = 0;
    const int waited = ReceiveReply(int(request.size()), expected, received);
    QByteArray reply;
    if (received != 0)
        reply = linkAccess().readAll();
    // Must come before the reply is judged: bytes missing because the link failed would otherwise
    // pass for a protocol error.
    if (linkAccess().failed()) {
        // The link went, or its thread stopped serving: nothing to judge.
        last_status_ = Link_Unavailable;
        return;
    }
    const bool answered = TakeReply(direction, device, address, length, data, station, extra, count,
                                    request, expected, waited, reply);
    // Reached only when a frame went out and the link held, so a stop before sending leaves the
    // guard as it was.
    late_guard_.noteExchange(request, answered, recv_timeout_);
}

bool DriverBasic::SendRequest(const QByteArray &request)
{
    // An answer to an earlier request that gave up may still be on its way.
    WaitLink link = waitLink();
    // The guard's wait comes before the clearing below, so bytes that arrive while it waits are
    // gone before the new frame is written.
    if (!late_guard_.awaitQuiet(request, link, stop_flag_))
        return false;

    LinkAccess &access = linkAccess();
    if (serial_)
        access.clearSerial();
    else if (access.bytesAvailable() > 0)
        access.readAll();

    access.write(request);
    return true;
}

bool DriverBasic::TakeReply(int direction, const QString &device, int address, int length,
                            QByteArray &data, int station, int extra, int count,
                            const QByteArray &request, int expected, int waited,
                            const QByteArray &reply)
{
    // With 8 bytes expected, a reply of 5 is not whole and goes to DecodeErrorReply; if that
    // returns Status_Ok, the short reply is still parsed.
    const bool whole = waited == Status_Ok && reply.size() == expected;
    if (!whole)
        last_status_ = DecodeErrorReply(reply);
    if (whole || last_status_ == Status_Ok) {
        last_status_ = ParseResponse(direction, device, address, length, data, request, reply,
                                     station, extra, count);
        // Tells the late-reply guard whether this frame was answered. A reply the parser refused
        // counts only if it is whole and IsAnswerTo matches it to the request.
        return last_status_ == Status_Ok || (whole && IsAnswerTo(request, reply));
    }

    // The wait's own result ranks above the length check: 3 of 8 bytes at a time-out end as
    // Command_Timeout, not as Protocol_Invalid_Length.
    if (waited == Unit_Not_Listed) {
        last_status_ = Unit_Not_Listed;
    } else if (waited == Dcc_Stop) {
        last_status_ = Dcc_Stop;
        qCDebug(lcFramework) << "Dcc_Stop";
    } else if (waited == Command_Timeout) {
        last_status_ = Command_Timeout;
        qCDebug(lcFramework) << "Command_Timeout";
    } else if (reply.size() == expected) {
        qCDebug(lcFramework) << "Warning: recv failed. Should not be here.";
    } else {
        last_status_ = Protocol_Invalid_Length;
        qCDebug(lcFramework) << "Protocol_Invalid_Length:" << reply.size() << "(" << expected << ")";
    }
    return false;
}
