#ifndef RECONNECTBACKOFF_H
#define RECONNECTBACKOFF_H

#include <QtGlobal>

// When to try again to open a lost link: first_ms after the loss, then after
// each attempt that failed twice as long as before, at most kLongestMs (or
// first_ms, if that is longer). A link lost again before it lasted kLastedMs
// (a peer that accepts and closes at once) counts as one more failed attempt,
// so that such a peer is not stormed. Times are milliseconds of a monotonic
// clock.
class ReconnectBackoff
{
public:
    static constexpr qint64 kLongestMs = 30000;
    static constexpr qint64 kLastedMs = 30000;

    void start(qint64 now_ms, qint64 first_ms);
    // The link was lost; opened_ms: when it was opened last (-1: never again
    // since the start).
    void lost(qint64 now_ms, qint64 first_ms, qint64 opened_ms);
    void failed(qint64 now_ms);
    bool due(qint64 now_ms) const { return now_ms >= next_ms_; }
    qint64 nextMs() const { return next_ms_; }
    qint64 waitMs() const { return wait_ms_; }
    int attempts() const { return attempts_; }

private:
    qint64 wait_ms_ = 0;
    qint64 longest_ms_ = kLongestMs;
    qint64 next_ms_ = 0;
    int attempts_ = 0;
};

#endif // RECONNECTBACKOFF_H
