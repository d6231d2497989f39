#ifndef REPLYWAIT_H
#define REPLYWAIT_H

#include <QtGlobal>

class DrvBase;
class DrvSerial;
class StopFlag;
class WaitLink;

// How a driver waits for a reply, chosen per link by the host.
//
// By default a protocol driver sleeps for the frames' transfer times and then
// polls the link's byte count. A host whose PLC answers promptly sets the
// link parameter "reply_wait" to "length": the driver then blocks on the
// link's descriptor until the expected number of bytes is in, and takes them
// in through the link's own byte count, so a reply is seen as soon as it is
// complete. The outcome of a wait (status and byte count) follows the same
// rules either way; only the moment it ends differs. It blocks for the time
// left in wall-clock time and wakes only for input, the stop flag and the
// moments the rules name, so a waiting link costs no CPU; once the link can
// deliver no more bytes it ends at once, as the rules would end it later.
class ReplyWait
{
public:
    // When a wait ends at the latest, and when a count that stopped growing ends it.
    struct Limits
    {
        int expected_length = 0;
        qint64 budget_ms = 0;    // from the start of the wait; below 0: no budget at all
        qint64 settled_ms = 0;   // a non-zero count unchanged this long counts as complete
    };

    // The link's timing in real milliseconds, as a serial line's framing gives it.
    struct LineTiming
    {
        float char_ms = 0.0f;        // one character; 0 on TCP
        int settle_ms = 2;           // three and a half characters and 1 ms, at least 2
        int interval_ms = 1;         // one and a half characters, at least 1
    };

    // Reads the parameter from the settings block (without inserting it) and,
    // for a serial link, its character time from the line's framing.
    void configure(const DrvBase &settings, const DrvSerial *serial);

    bool isLengthDriven() const { return length_driven_; }
    const LineTiming &lineTiming() const { return timing_; }

    // Waits for limits.expected_length bytes on the link, without reading
    // them. Status_Ok or Command_Timeout with received set to the bytes
    // available; Dcc_Stop, received untouched, when stop is set meanwhile.
    // When the link can deliver no more bytes (the peer closed the
    // connection, the line hung up) the wait ends at once with what the
    // budget would have given for the bytes that are in.
    int wait(WaitLink &link, const Limits &limits, const StopFlag &stop, int &received) const;

private:
    bool length_driven_ = false;
    qint64 character_ns_ = 0;
    LineTiming timing_;
};

#endif // REPLYWAIT_H
