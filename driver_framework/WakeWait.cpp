#include "WakeWait.h"

#include "StopFlag.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <time.h>
#else
#include <chrono>
#include <thread>
#endif

namespace WakeWait {
namespace {
constexpr qint64 kNsPerSecond = 1000000000;
} // namespace

qint64 nowNs()
{
#ifdef Q_OS_UNIX
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * kNsPerSecond + now.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

Wake until(qintptr descriptor, const StopFlag &stop, qint64 deadline_ns)
{
    // The wake-up descriptor first, the flag after it: a stop set in between still wakes the poll.
    const int stop_fd = stop.wakeDescriptor();
    if (stop.load())
        return Wake::Stop;
    const qint64 left = deadline_ns - nowNs();
    if (left <= 0)
        return Wake::Time;
    const qint64 look = (stop_fd >= 0 ? kUnsignalledStopMs : 1) * kNsPerMs;
    const qint64 ns = qMin(left, look);
#ifdef Q_OS_UNIX
    pollfd entries[2]{};
    entries[0].fd = descriptor >= 0 ? int(descriptor) : -1;   // a negative descriptor is ignored
    entries[0].events = POLLIN;
    entries[1].fd = stop_fd;
    entries[1].events = POLLIN;
    const timespec timeout{time_t(ns / kNsPerSecond), long(ns % kNsPerSecond)};
    if (::ppoll(entries, 2, &timeout, nullptr) <= 0)
        return stop.load() ? Wake::Stop : Wake::Time;
    if (entries[1].revents != 0) {
        stop.consumeWake();   // a wake-up of an earlier stop the host has taken back meanwhile
        if (stop.load())
            return Wake::Stop;
    }
    return entries[0].revents != 0 ? Wake::Input : Wake::Time;
#else
    Q_UNUSED(descriptor);
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    return stop.load() ? Wake::Stop : Wake::Time;
#endif
}

} // namespace WakeWait
