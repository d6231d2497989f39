/*
 * Keeps when each registered thread began its present command and when the main loop last turned,
 * and weighs both against their budgets only when asked. One mutex guards this state, so reports
 * and queries may cross between threads.
 */
#include "Liveness.h"

#include <chrono>

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

Liveness::Liveness(std::function<qint64()> clock) : clock_(clock ? std::move(clock) : steadyMs)
{
    main_turned_ms_ = clock_();
}

int Liveness::addThread(const QString &name, qint64 budget_ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = next_id_++;
    // A budget of 200 ms becomes 500 here, so that thread is reported after more than 1000 ms of
    // work, not 400.
    threads_[id] = Thread{name, qMax(budget_ms, kLeastBudgetMs), -1};
    return id;
}

void Liveness::removeThread(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.erase(id);
}

void Liveness::busy(int id)
{
    // Read before locking, so that a clock given by the caller does not run while the mutex is
    // held.
    const qint64 now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = threads_.find(id);
    // find() rather than [], which would bring a removed id back as a nameless entry.
    if (found != threads_.end())
        found->second.busy_since_ms = now;
}

void Liveness::idle(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = threads_.find(id);
    if (found != threads_.end())
        found->second.busy_since_ms = -1;
}

void Liveness::mainTurned()
{
    const qint64 now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    main_turned_ms_ = now;
}

bool Liveness::alive() const
{
    return problems().isEmpty();
}

QStringList Liveness::problems() const
{
    const qint64 now = clock_();
    QStringList problems;
    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 still_ms = now - main_turned_ms_;
    if (still_ms > 2 * kMainBudgetMs)
        problems << QStringLiteral("main loop: has not turned for %1 ms (budget %2 ms)").arg(still_ms).arg(kMainBudgetMs);
    for (const auto &entry : threads_) {
        const Thread &thread = entry.second;
        // now can be older than a stamp set while this call waited for the mutex; the negative
        // span then counts as not stuck.
        const qint64 busy_ms = thread.busy_since_ms < 0 ? 0 : now - thread.busy_since_ms;
        if (busy_ms > 2 * thread.budget_ms)
            problems << QStringLiteral("%1: one command has taken %2 ms (budget %3 ms)")
                            .arg(thread.name).arg(busy_ms).arg(thread.budget_ms);
    }
    return problems;
}
