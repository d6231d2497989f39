#ifndef EMULATOR_CLOCK_H
#define EMULATOR_CLOCK_H

#include <QtGlobal>

#include <chrono>

// Monotonic time in nanoseconds; every schedule of the emulator uses it.
inline qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 kNsPerMs = 1000000;

#endif // EMULATOR_CLOCK_H
