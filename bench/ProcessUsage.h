#ifndef BENCH_PROCESSUSAGE_H
#define BENCH_PROCESSUSAGE_H

#include <QList>
#include <QtGlobal>

// What a process has cost so far, as the system counts it from outside
// (/proc): processor time of all its threads, and resident memory.
struct ProcessUsage
{
    double cpu_s = 0.0;        // user + system, every thread
    qint64 rss_bytes = 0;      // resident now
    qint64 peak_rss_bytes = 0; // the most resident at any time (VmHWM)
    bool known = false;

    static ProcessUsage of(qint64 pid);
    // The sum over several processes (peak: the sum of their peaks).
    static ProcessUsage ofAll(const QList<qint64> &pids);
};

#endif // BENCH_PROCESSUSAGE_H
