/*
 * Collects a watch's figures and gives them as three lines of text or one JSON object. request()
 * counts each request by its outcome, poll() adds a poll's time and missed periods, and end()
 * stores the closing counters and the duration. end() has to come before text() or json(), since
 * both subtract the counters taken at the start from those it stores.
 */
#include "WatchStats.h"

#include "DrvStatus.h"
#include "StatusText.h"

namespace {
QString ms(double value)
{
    return QString::number(value, 'f', 1);
}
} // namespace

void WatchStats::request(int status)
{
    ++requests_;
    // Failures are counted by name, so all codes without a constant share the entry "unknown
    // status".
    if (status == Status_Ok)
        ++answered_;
    else
        ++failed_[StatusText::name(status)];
}

void WatchStats::poll(double ms, qint64 missed_periods)
{
    // The first poll sets the minimum outright; compared with the initial 0, no real time would
    // ever be lower.
    min_ms_ = polls_ == 0 ? ms : qMin(min_ms_, ms);
    max_ms_ = qMax(max_ms_, ms);
    total_ms_ += ms;
    ++polls_;
    missed_ += missed_periods;
}

void WatchStats::end(const DriverSession::Counters &at_end, double seconds)
{
    end_ = at_end;
    seconds_ = seconds;
}

QStringList WatchStats::text() const
{
    int failed = 0;
    QStringList by_status;
    for (auto it = failed_.begin(); it != failed_.end(); ++it) {
        failed += it.value();
        by_status << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    }
    // Share of requests that failed, 0 when none was sent: 3 failed of 200 give 1.5 %.
    const double loss = requests_ > 0 ? 100.0 * failed / requests_ : 0;
    QString requests = QStringLiteral("watch summary: %1 polls in %2 s, %3 requests: %4 answered, %5 failed (%6 %)")
                           .arg(polls_).arg(QString::number(seconds_, 'f', 1)).arg(requests_).arg(answered_)
                           .arg(failed).arg(QString::number(loss, 'f', 1));
    if (!by_status.isEmpty())
        requests += QStringLiteral(": %1").arg(by_status.join(QLatin1String(", ")));
    // The counters belong to the session and may have started before the watch, so only their
    // growth is shown.
    const QString link = QStringLiteral("  frames sent %1, replies received %2; link losses %3, reconnections %4; "
                                        "missed periods %5")
                             .arg(end_.frames_sent - start_.frames_sent).arg(end_.replies - start_.replies)
                             .arg(end_.losses - start_.losses).arg(end_.reconnects - start_.reconnects).arg(missed_);
    // Without a poll there is no average to divide out, so the line says so instead.
    const QString times = polls_ > 0 ? QStringLiteral("  poll time min %1 ms, avg %2 ms, max %3 ms")
                                           .arg(ms(min_ms_), ms(total_ms_ / polls_), ms(max_ms_))
                                     : QStringLiteral("  no poll");
    return {requests, link, times};
}

QJsonObject WatchStats::json() const
{
    // Here "failed" is an object with a count for each status name, not the total that text()
    // prints; it is empty when nothing failed.
    QJsonObject failed;
    for (auto it = failed_.begin(); it != failed_.end(); ++it)
        failed.insert(it.key(), it.value());
    QJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("summary"));
    object.insert(QStringLiteral("polls"), polls_);
    object.insert(QStringLiteral("seconds"), seconds_);
    object.insert(QStringLiteral("requests"), requests_);
    object.insert(QStringLiteral("answered"), answered_);
    object.insert(QStringLiteral("failed"), failed);
    object.insert(QStringLiteral("frames_sent"), end_.frames_sent - start_.frames_sent);
    object.insert(QStringLiteral("replies_received"), end_.replies - start_.replies);
    object.insert(QStringLiteral("link_losses"), end_.losses - start_.losses);
    object.insert(QStringLiteral("reconnects"), end_.reconnects - start_.reconnects);
    object.insert(QStringLiteral("missed_periods"), missed_);
    // The times are left out without a poll, so a reader of the JSON must not count on these keys.
    if (polls_ > 0) {
        object.insert(QStringLiteral("poll_ms_min"), min_ms_);
        object.insert(QStringLiteral("poll_ms_avg"), total_ms_ / polls_);
        object.insert(QStringLiteral("poll_ms_max"), max_ms_);
    }
    return object;
}
