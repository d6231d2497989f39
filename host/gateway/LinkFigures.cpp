/*
 * Collects the state, counters and timings of one link behind a single mutex. The observer
 * callbacks update them, and readers take a whole copy under the same lock, so the figures in a
 * copy belong together. The callback for a changed state runs after the lock is released. Cycle
 * times are measured between successive starts of the same fastest group and begin afresh whenever
 * the link comes online.
 */
#include "LinkFigures.h"

#include "DrvStatus.h"

namespace {
// Strings of the figures are replaced by a swap, never by QString's
// assignment: the old text is then released in this code, where
// ThreadSanitizer sees its atomic count, and not inside Debian's
// uninstrumented Qt, which would look like a race with an HTTP thread
// dropping its copy.
void replace(QString *field, QString text)
{
    field->swap(text);
}

// Bucket bounds in seconds, which is why the millisecond figures are divided by 1000 before they
// are observed.
const QVector<double> kRequestBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5};
const QVector<double> kCycleBounds{0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
} // namespace

QJsonObject LinkFigures::Snapshot::json() const
{
    // Counters go out as doubles, the number type of QJsonValue, which is exact up to 2^53. A
    // request time or last error that does not exist yet becomes null.
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("lag_ms"), double(lag_ms)},
                       {QStringLiteral("polls"), double(polls)},
                       {QStringLiteral("poll_failures"), double(poll_failures)},
                       {QStringLiteral("writes"), double(writes)},
                       {QStringLiteral("link_losses"), double(link_losses)},
                       {QStringLiteral("request_ms"), request_ms < 0 ? QJsonValue() : QJsonValue(double(request_ms))},
                       {QStringLiteral("last_error"), last_error.isEmpty() ? QJsonValue() : QJsonValue(last_error)}};
    // Unlike last_error, this key is left out altogether when there is nothing to report.
    if (!error.isEmpty())
        object.insert(QStringLiteral("error"), error);
    return object;
}

// A last start of -1 means that the group has no earlier start to measure from.
LinkFigures::LinkFigures(const QString &name, const QVector<bool> &fastest, std::function<void()> changed)
    : name_(name), fastest_(fastest), last_start_ms_(fastest.size(), -1), changed_(std::move(changed))
{
    figures_.name = name;
    figures_.request_s = MetricHistogram(kRequestBounds);
    figures_.cycle_s = MetricHistogram(kCycleBounds);
}

LinkFigures::Snapshot LinkFigures::snapshot() const
{
    // The copy is made before the lock is released, so a reader never sees half an update.
    std::lock_guard<std::mutex> hold(lock_);
    return figures_;
}

bool LinkFigures::isDown() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return figures_.state == QLatin1String("link-down");
}

void LinkFigures::StateChanged(const char *state, const QString &reason)
{
    {
        // The lock ends with this inner block, before changed_ runs. The callback may therefore
        // call snapshot() or isDown(), which would deadlock on this non-recursive mutex otherwise.
        std::lock_guard<std::mutex> hold(lock_);
        const QString name = QLatin1String(state);
        if (name == QLatin1String("online")) {
            // The first time online is not a reconnection.
            if (was_online_)
                ++figures_.reconnects;
            was_online_ = true;
            last_start_ms_.fill(-1);   // no cycle across a loss
        }
        if (name == QLatin1String("link-down")) {
            // Reads the old state, so it must come before the state is replaced below. Failed
            // attempts in a row are not counted as further losses.
            if (figures_.state == QLatin1String("online"))
                ++figures_.link_losses;
            replace(&figures_.last_error, reason);
        }
        replace(&figures_.state, name);
        // Replaced on each change, so a state without a reason clears it, while last_error stays.
        replace(&figures_.error, reason);
    }
    if (changed_)
        changed_();
}

void LinkFigures::PollStarted(int group, qint64 now_ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (group < 0 || group >= fastest_.size() || !fastest_.at(group))
        return;
    // Starts at 1000 ms and 1250 ms are observed as a cycle of 0.25 s. The first start after
    // coming online just sets the mark.
    if (last_start_ms_.at(group) >= 0)
        figures_.cycle_s.observe(double(now_ms - last_start_ms_.at(group)) / 1000.0);
    last_start_ms_[group] = now_ms;
}

void LinkFigures::RequestDone(bool write, qint64 request_ms, int status)
{
    std::lock_guard<std::mutex> hold(lock_);
    figures_.request_ms = request_ms;
    figures_.request_s.observe(double(request_ms) / 1000.0);
    // Failed requests count in both figures: polls and writes are totals that include their
    // failures.
    qint64 &done = write ? figures_.writes : figures_.polls;
    qint64 &failed = write ? figures_.write_failures : figures_.poll_failures;
    ++done;
    if (status != Status_Ok) {
        ++failed;
        replace(&figures_.last_error, QStringLiteral("%1 %2").arg(QLatin1String(write ? "write:" : "poll:"),
                                                                  QLatin1String(statusName(status))));
    }
}

void LinkFigures::LagMeasured(qint64 lag_ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    figures_.lag_ms = lag_ms;
}
