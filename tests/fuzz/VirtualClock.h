#ifndef VIRTUALCLOCK_H
#define VIRTUALCLOCK_H

#include <QtGlobal>

// The fuzz programs link their own blockingSleep() in place of the
// framework's (the linker then leaves the framework's out): it sleeps no time
// and adds the milliseconds asked for to a counter. Every wait of the reply
// loop thus costs nothing, and the time a request would have taken can be
// checked against its budget.
namespace VirtualClock {

void reset();
qint64 elapsedMs();
// Calls of blockingSleep() since the reset, those for no time included.
int sleeps();

} // namespace VirtualClock

#endif // VIRTUALCLOCK_H
