/*
 * Keeps the wait and the due time of the next attempt to open a link: with first_ms 1000 the waits
 * run 1000, 2000, 4000 and on up to 30000.
 */
#include "ReconnectBackoff.h"

void ReconnectBackoff::start(qint64 now_ms, qint64 first_ms)
{
    wait_ms_ = first_ms;
    longest_ms_ = qMax(kLongestMs, first_ms);
    next_ms_ = now_ms + first_ms;
    attempts_ = 0;
}

void ReconnectBackoff::lost(qint64 now_ms, qint64 first_ms, qint64 opened_ms)
{
    if (opened_ms < 0 || now_ms - opened_ms >= kLastedMs || wait_ms_ <= 0) {
        start(now_ms, first_ms);
        return;
    }
    failed(now_ms);
    // failed() has counted the loss to lengthen the wait; the count starts again so that it covers
    // only the tries after this loss.
    attempts_ = 0;
}

void ReconnectBackoff::failed(qint64 now_ms)
{
    ++attempts_;
    wait_ms_ = qMin(wait_ms_ * 2, longest_ms_);
    next_ms_ = now_ms + wait_ms_;
}
