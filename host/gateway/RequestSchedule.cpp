#include "RequestSchedule.h"

#include <limits>

RequestSchedule::RequestSchedule(const QVector<int> &periods_ms)
{
    for (int period : periods_ms) {
        entries_.append(Entry{period, 0, -1});
        fastest_ms_ = fastest_ms_ == 0 ? period : qMin(fastest_ms_, period);
    }
}

void RequestSchedule::restart(qint64 now_ms)
{
    for (Entry &entry : entries_) {
        entry.due_ms = now_ms;
        entry.last_start_ms = -1;
    }
}

int RequestSchedule::next(qint64 now_ms, qint64 *wait_ms) const
{
    int best = -1;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_.at(i).due_ms < earliest) {
            earliest = entries_.at(i).due_ms;
            best = i;
        }
    }
    if (best < 0) {
        *wait_ms = -1;
        return -1;
    }
    if (earliest > now_ms) {
        *wait_ms = earliest - now_ms;
        return -1;
    }
    *wait_ms = 0;
    return best;
}

void RequestSchedule::started(int index, qint64 now_ms)
{
    Entry &entry = entries_[index];
    // The first polls after a (re)start are all due at once: no lag yet.
    if (entry.last_start_ms >= 0) {
        lag_ms_ = qMax(lag_ms_, now_ms - entry.due_ms);
        if (entry.period_ms == fastest_ms_) {
            cycle_sum_ms_ += now_ms - entry.last_start_ms;
            ++cycles_;
        }
    }
    entry.last_start_ms = now_ms;
    // A period counts from the start of the poll, so requests that fell due
    // together spread out, and a late one stretches its period instead of
    // hurrying to catch up.
    entry.due_ms = now_ms + entry.period_ms;
}

void RequestSchedule::makeDue(int index, qint64 now_ms)
{
    entries_[index].due_ms = qMin(entries_.at(index).due_ms, now_ms);
}

bool RequestSchedule::anyDue(qint64 now_ms) const
{
    for (const Entry &entry : entries_) {
        if (entry.due_ms <= now_ms)
            return true;
    }
    return false;
}

qint64 RequestSchedule::takeLagMs(qint64 now_ms)
{
    qint64 lag = lag_ms_;
    for (const Entry &entry : qAsConst(entries_)) {
        if (entry.last_start_ms >= 0)
            lag = qMax(lag, now_ms - entry.due_ms);
    }
    lag_ms_ = 0;
    return lag;
}

double RequestSchedule::takeCycleMs()
{
    const double mean = cycles_ > 0 ? double(cycle_sum_ms_) / double(cycles_) : -1.0;
    cycle_sum_ms_ = 0;
    cycles_ = 0;
    return mean;
}
