#include "PollTime.h"

PollTime PollTime::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

PollTime PollTime::at(qint64 epoch_ms)
{
    PollTime time;
    time.epoch_ms_ = epoch_ms;
    return time;
}

QDateTime PollTime::dateTime() const
{
    if (epoch_ms_ == kNone)
        return time_;
    // The local offset from UTC, looked up once a second (it changes on whole
    // seconds): a local QDateTime looks it up again at every use, which
    // costs a look at the time zone file. The same instant with its offset
    // is written as the same text.
    static thread_local qint64 last_second = -1;
    static thread_local int offset_s = 0;
    const qint64 second = epoch_ms_ >= 0 ? epoch_ms_ / 1000 : -1;
    if (second < 0)
        return QDateTime::fromMSecsSinceEpoch(epoch_ms_, Qt::LocalTime);
    if (second != last_second) {
        offset_s = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc();
        last_second = second;
    }
    return QDateTime::fromMSecsSinceEpoch(epoch_ms_, Qt::OffsetFromUTC, offset_s);
}
