#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <QtGlobal>

#include <chrono>

// Monotonic time in nanoseconds, for every time the bench takes.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr double kNsPerMs = 1e6;

#endif // BENCH_CLOCK_H
