#include "WatchSchedule.h"

void WatchSchedule::start(qint64 now_ms)
{
    first_ms_ = now_ms;
    due_ms_ = now_ms;
    missed_ = 0;
}

qint64 WatchSchedule::polled(qint64 started_ms, qint64 ended_ms)
{
    if (!fixed_rate_) {
        due_ms_ = qMax(started_ms + period_ms_, ended_ms);
        return 0;
    }
    // The next slot of the grid after the one this poll belonged to that the poll did not cover.
    const qint64 slot = (qMax(started_ms, due_ms_) - first_ms_) / period_ms_;
    qint64 next = slot + 1;
    if (first_ms_ + next * period_ms_ < ended_ms)
        next = (ended_ms - first_ms_ + period_ms_ - 1) / period_ms_;
    const qint64 skipped = next - slot - 1;
    missed_ += skipped;
    due_ms_ = first_ms_ + next * period_ms_;
    return skipped;
}
