/*
 * Keeps the time at which the next attempt to open a link is due; lost() and failed() draw waits
 * from one Backoff, which lost() may first reset.
 */
#include "LinkRecovery.h"

qint64 LinkRecovery::lost(qint64 now_ms)
{
    if (opened_ms_ < 0 || served_ || now_ms - opened_ms_ >= kHeldMs)
        backoff_.reset();
    served_ = false;
    attempts_ = 0;
    due_ms_ = now_ms + backoff_.take();
    return backoff_.lastMs();
}

qint64 LinkRecovery::failed(qint64 now_ms)
{
    ++attempts_;
    due_ms_ = now_ms + backoff_.take();
    return backoff_.lastMs();
}

void LinkRecovery::opened(qint64 now_ms)
{
    opened_ms_ = now_ms;
    served_ = false;
}
