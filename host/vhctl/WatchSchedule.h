#ifndef WATCHSCHEDULE_H
#define WATCHSCHEDULE_H

#include <QtGlobal>

// When the polls of a watch start. The period runs from the start of one
// poll to the start of the next, so a poll's own time does not stretch it; a
// poll that takes longer than the period is followed at once by the next.
// At a fixed rate the polls keep to a grid of periods from the first one, and
// periods that a long poll covered are skipped and counted, not made up.
// Times are milliseconds of one monotonic clock.
class WatchSchedule
{
public:
    WatchSchedule(qint64 period_ms, bool fixed_rate) : period_ms_(period_ms), fixed_rate_(fixed_rate) {}

    void start(qint64 now_ms);
    qint64 dueMs() const { return due_ms_; }
    qint64 periodMs() const { return period_ms_; }
    // A poll that started at started_ms is over at ended_ms; sets the next due time.
    // Returns the periods missed by it (fixed rate only).
    qint64 polled(qint64 started_ms, qint64 ended_ms);
    qint64 missed() const { return missed_; }

private:
    qint64 period_ms_;
    bool fixed_rate_;
    qint64 first_ms_ = 0;
    qint64 due_ms_ = 0;
    qint64 missed_ = 0;
};

#endif // WATCHSCHEDULE_H
