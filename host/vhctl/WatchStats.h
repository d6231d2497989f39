#ifndef WATCHSTATS_H
#define WATCHSTATS_H

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include "DriverSession.h"

// The figures of one watch, for its summary: polls, the requests they sent
// and how each ended, what crossed the link, link losses and reconnections,
// missed periods and the time a poll took.
class WatchStats
{
public:
    // The session's counters as the watch starts; the summary counts from there.
    explicit WatchStats(const DriverSession::Counters &at_start) : start_(at_start) {}

    void request(int status);
    void poll(double ms, qint64 missed_periods);
    void end(const DriverSession::Counters &at_end, double seconds);

    int requests() const { return requests_; }
    // "watch summary: ..." and two more lines.
    QStringList text() const;
    QJsonObject json() const;

private:
    DriverSession::Counters start_;
    DriverSession::Counters end_;
    double seconds_ = 0;
    int polls_ = 0;
    int requests_ = 0;
    int answered_ = 0;
    QMap<QString, int> failed_;
    qint64 missed_ = 0;
    double min_ms_ = 0;
    double max_ms_ = 0;
    double total_ms_ = 0;
};

#endif // WATCHSTATS_H
