#include "BlockingSleep.h"

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#else
#include <chrono>
#include <thread>
#endif

#if defined(__linux__)
namespace {
constexpr long long kNsPerSecond = 1000000000LL;
constexpr long long kNsPerMs = 1000000LL;
// The last stretch of a sleep, slept after an early wakeup.
constexpr long long kFinalStretchNs = 100000LL;

timespec later(const timespec &start, long long ns)
{
    const long long total = start.tv_nsec + ns;
    timespec t;
    t.tv_sec = start.tv_sec + time_t(total / kNsPerSecond);
    t.tv_nsec = long(total % kNsPerSecond);
    return t;
}

void sleepUntil(const timespec &deadline)
{
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
} // namespace
#endif

// A reply wait is two sleeps and a row of short polls, so what a sleep
// overshoots is paid on every request. Left alone, a sleep wakes up to the
// thread's timer slack late (50 us by default, the kernel batching wakeups),
// and a processor that idled for the whole sleep takes a while to come back:
// about 0.1 ms in all. So the driver sleeps without slack (the caller's slack
// is put back afterwards) and to an absolute deadline, waking once shortly
// before it and sleeping the last stretch from a processor still awake.
void blockingSleep(int ms)
{
    if (ms <= 0)
        return;
#if defined(__linux__)
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const long long total = ms * kNsPerMs;
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    if (total > kFinalStretchNs)
        sleepUntil(later(start, total - kFinalStretchNs));
    sleepUntil(later(start, total));
    if (slack > 0)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}
