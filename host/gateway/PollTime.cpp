#include "PollTime.h"

PollTime PollTime::now()
{
    PollTime time;
    time.epoch_ms_ = QDateTime::currentMSecsSinceEpoch();
    time.taken_ = true;
    return time;
}

QDateTime PollTime::dateTime() const
{
    if (given_ || !taken_)
        return time_;
    // The tags of one poll share its time, and a link's loss makes every tag
    // stale at once: the last one made is kept.
    static thread_local qint64 last_ms = -1;
    static thread_local QDateTime last;
    if (epoch_ms_ != last_ms) {
        last = QDateTime::fromMSecsSinceEpoch(epoch_ms_, Qt::LocalTime);
        last_ms = epoch_ms_;
    }
    return last;
}
