#ifndef VIRTUALCLOCK_H
#define VIRTUALCLOCK_H

#include <QtGlobal>

// The fuzz programs link their own blockingSleep() in place of the
// framework's (the linker then leaves the framework's out): it sleeps no time
// and adds the milliseconds asked for to a sum. Every wait of the reply loop
// thus costs nothing, and the time a request would have taken, and its
// longest single wait, can be checked against what the protocol allows.
namespace VirtualClock {

void reset();
// The lengths of all sleeps since the reset, added up.
qint64 elapsedMs();
// The longest single sleep since the reset.
qint64 longestMs();
// Calls of blockingSleep() since the reset, those for no time included.
int sleeps();

} // namespace VirtualClock

#endif // VIRTUALCLOCK_H
