#ifndef WAKEWAIT_H
#define WAKEWAIT_H

#include <QtGlobal>

class StopFlag;

// The one way the driver's waits block: on the link's descriptor and on the
// stop flag's wake-up descriptor at once, for the wall-clock time left. A
// waiting link costs no CPU until a byte arrives, the stop flag is set or
// the time is up.
namespace WakeWait {

enum class Wake { Input, Stop, Time };

// Monotonic wall-clock time in nanoseconds.
qint64 nowNs();

// Blocks until the descriptor (ignored when negative) has input or has
// ended, the stop flag is set, or nowNs() reaches deadline_ns; returns which.
// A stop written past the flag's own operations (through a plain atomic
// pointer) is seen within kUnsignalledStopMs; on a system without wake-up
// descriptors within 1 ms.
Wake until(qintptr descriptor, const StopFlag &stop, qint64 deadline_ns);

constexpr qint64 kNsPerMs = 1000000;
constexpr int kUnsignalledStopMs = 250;

} // namespace WakeWait

#endif // WAKEWAIT_H
