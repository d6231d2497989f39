/*
 * Picks two processors out of those the calling thread is allowed to use and pins threads or
 * processes to given processors. The list is read once, in the constructor, so a plan made after
 * its thread has been pinned sees only the narrowed set. Outside Linux nothing is pinned and the
 * plan stays empty.
 */
#include "CorePlan.h"

#include <QJsonArray>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {
#if defined(__linux__)
bool pin(pid_t who, int cpu)
{
    // An empty plan passes -1 here, and CPU_SET must not get a negative index.
    if (cpu < 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(who, sizeof set, &set) == 0;
}
#endif
} // namespace

CorePlan::CorePlan()
{
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                usable_.append(cpu);
        }
    }
#endif
    if (!usable_.isEmpty()) {
        near_ = usable_.first();
        // With a single usable processor both ends share it.
        far_ = usable_.value(1, near_);
    }
}

bool CorePlan::pinThisThread(int cpu)
{
#if defined(__linux__)
    return pin(0, cpu);
#else
    Q_UNUSED(cpu);
    return false;
#endif
}

bool CorePlan::pinThisThread(const QList<int> &cpus)
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return !cpus.isEmpty() && ::sched_setaffinity(0, sizeof set, &set) == 0;
#else
    Q_UNUSED(cpus);
    return false;
#endif
}

bool CorePlan::pinProcess(qint64 pid, int cpu)
{
#if defined(__linux__)
    // Process id 0 would mean the calling thread, so it is refused.
    return pid > 0 && pin(pid_t(pid), cpu);
#else
    Q_UNUSED(pid);
    Q_UNUSED(cpu);
    return false;
#endif
}

int CorePlan::currentCpu()
{
#if defined(__linux__)
    return ::sched_getcpu();
#else
    return -1;
#endif
}

QJsonObject CorePlan::toJson() const
{
    QJsonArray usable;
    for (int cpu : usable_)
        usable.append(cpu);
    return {{QStringLiteral("usable_cpus"), usable},
            {QStringLiteral("host_side_cpu"), near_},
            {QStringLiteral("far_end_cpu"), far_}};
}
