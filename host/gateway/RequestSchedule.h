#ifndef REQUESTSCHEDULE_H
#define REQUESTSCHEDULE_H

#include <QVector>
#include <QtGlobal>

// When each poll request of one link is due. A link polls one request at a
// time, and a request is due one period after its last poll started: when
// the PLC is slower than the periods ask, periods stretch and nothing piles
// up. Of the requests due, the one waiting longest goes first.
class RequestSchedule
{
public:
    explicit RequestSchedule(const QVector<int> &periods_ms = {});

    // Every request due at now_ms.
    void restart(qint64 now_ms);
    // The request to send at now_ms, or -1 and *wait_ms until the next is due.
    int next(qint64 now_ms, qint64 *wait_ms) const;
    // Request index starts at now_ms: its lag is noted, its next due time set.
    void started(int index, qint64 now_ms);
    // Request index is due at now_ms (a tag was just written: read it back).
    void makeDue(int index, qint64 now_ms);
    // Whether a request is due at now_ms.
    bool anyDue(qint64 now_ms) const;

    // The largest lag since the last call, ms: how late a poll started
    // after its due time, or how long a poll still waiting has been due
    // (so that polls held up count while they wait, not only once they
    // run). The first poll of each request after restart() counts none.
    qint64 takeLagMs(qint64 now_ms);
    // Mean time between two starts of the fastest requests since the last
    // call, ms; -1 when there were none.
    double takeCycleMs();

private:
    struct Entry
    {
        int period_ms = 0;
        qint64 due_ms = 0;
        qint64 last_start_ms = -1;
    };

    QVector<Entry> entries_;
    int fastest_ms_ = 0;
    qint64 lag_ms_ = 0;
    qint64 cycle_sum_ms_ = 0;
    qint64 cycles_ = 0;
};

#endif // REQUESTSCHEDULE_H
