#ifndef POLLTIME_H
#define POLLTIME_H

#include <QDateTime>

#include <limits>

// The wall-clock time of a poll, taken as milliseconds since the epoch and
// made into a local QDateTime only when a payload shows it: looking the local
// time up costs more than the rest of a poll, and most polls publish nothing.
class PollTime
{
public:
    PollTime() = default;   // no time: an invalid QDateTime
    explicit PollTime(const QDateTime &time) : time_(time) {}
    static PollTime now();
    static PollTime at(qint64 epoch_ms);

    // The instant QDateTime::currentDateTime() gave when now() was taken,
    // with the local offset from UTC it had then (the same ISO text).
    QDateTime dateTime() const;

private:
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();

    qint64 epoch_ms_ = kNone;   // taken by now() or at()
    QDateTime time_;            // given as it is
};

#endif // POLLTIME_H
