#ifndef BENCH_COREPLAN_H
#define BENCH_COREPLAN_H

#include <QJsonObject>
#include <QList>
#include <QtGlobal>

// Which processors a measurement runs on. Where the machine lets it, the
// host's end of a link (its threads) is pinned to one processor and the far
// end (the process that answers) to another, so that every contestant meets
// the same placement and no wake-up depends on where the scheduler put a thread.
class CorePlan
{
public:
    // From the processors this process may use.
    CorePlan();

    const QList<int> &usable() const { return usable_; }
    int nearCpu() const { return near_; }
    int farCpu() const { return far_; }

    // Pins the calling thread, or the main thread of another process.
    static bool pinThisThread(int cpu);
    // Pins the calling thread to a set of processors (threads and processes it starts inherit it).
    static bool pinThisThread(const QList<int> &cpus);
    static bool pinProcess(qint64 pid, int cpu);
    // The processor the calling thread runs on now (-1 where unknown).
    static int currentCpu();
    // The usable processors and the plan, for the figures' details.
    QJsonObject toJson() const;

private:
    QList<int> usable_;
    int near_ = -1;
    int far_ = -1;
};

#endif // BENCH_COREPLAN_H
