/*
 * Doubles a wait up to a bound: after reset(500, 3000), take() returns 500, 1000, 2000, 3000,
 * 3000.
 */
#include "Backoff.h"

void Backoff::reset(qint64 first_ms, qint64 longest_ms)
{
    first_ms_ = first_ms;
    longest_ms_ = qMax(longest_ms, first_ms);
    next_ms_ = first_ms;
}

qint64 Backoff::take()
{
    last_ms_ = next_ms_;
    next_ms_ = qMin(next_ms_ * 2, longest_ms_);
    return last_ms_;
}
