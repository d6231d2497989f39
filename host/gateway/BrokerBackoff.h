#ifndef BROKERBACKOFF_H
#define BROKERBACKOFF_H

#include <QtGlobal>

// Waits before connecting to the broker again. Failed attempts (refused,
// no answer, TLS) wait 0.25 s, doubling to 8 s, and start again from 0.25 s
// once the broker accepts a connection. A broker that accepts and then drops
// the connection within stable_ms is not healthy either: each such short
// connection in a row makes the wait after it half as long again (0.25 s,
// 0.375 s, ... at most 60 s), and only a connection that held stable_ms
// starts that count again. A broker restarted a few times in a row is back
// at once; one that drops every connection is asked a few times a minute.
class BrokerBackoff
{
public:
    static constexpr int kFirstMs = 250;
    static constexpr int kLargestFailedMs = 8000;
    static constexpr int kLargestShortMs = 60000;
    static constexpr qint64 kStableMs = 30000;

    // The wait after an attempt that did not reach the broker.
    int failed()
    {
        const int wait = qMax(failed_ms_, shortWait());
        failed_ms_ = qMin(failed_ms_ * 2, kLargestFailedMs);
        return wait;
    }
    // The broker accepted the connection.
    void accepted() { failed_ms_ = kFirstMs; }
    // The wait after a connection that lasted lasted_ms ended.
    int ended(qint64 lasted_ms)
    {
        short_connections_ = lasted_ms >= kStableMs ? 0 : short_connections_ + 1;
        return qMax(kFirstMs, shortWait());
    }
    int shortConnections() const { return short_connections_; }

private:
    int shortWait() const
    {
        double wait = 0;
        if (short_connections_ > 0) {
            wait = kFirstMs;
            for (int i = 1; i < short_connections_ && wait < kLargestShortMs; ++i)
                wait *= 1.5;
        }
        return int(qMin(wait, double(kLargestShortMs)));
    }

    int failed_ms_ = kFirstMs;
    int short_connections_ = 0;
};

#endif // BROKERBACKOFF_H
