/*
 * Records requested sleeps in shared globals instead of waiting; totals carry over between
 * requests unless reset() runs first.
 */
#include "VirtualClock.h"

#include "BlockingSleep.h"

namespace {
qint64 g_elapsed_ms = 0;
qint64 g_longest_ms = 0;
int g_sleeps = 0;
} // namespace

void blockingSleep(int ms)
{
    ++g_sleeps;
    // A negative request must not shorten the sum, though it still counts as a sleep.
    if (ms > 0)
        g_elapsed_ms += ms;
    if (ms > g_longest_ms)
        g_longest_ms = ms;
}

namespace VirtualClock {

void reset()
{
    g_elapsed_ms = 0;
    g_longest_ms = 0;
    g_sleeps = 0;
}

qint64 elapsedMs()
{
    return g_elapsed_ms;
}

qint64 longestMs()
{
    return g_longest_ms;
}

} // namespace VirtualClock

int VirtualClock::sleeps()
{
    return g_sleeps;
}
