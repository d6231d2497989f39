#ifndef METRICHISTOGRAM_H
#define METRICHISTOGRAM_H

#include <QVector>

#include <vector>

// A Prometheus histogram of seconds: cumulative counts per upper bound,
// their sum and count. A plain value; whoever holds one locks it. Its
// counts are a std::vector, copied whole: a copy handed to another thread
// shares nothing with the one that goes on counting (Qt's containers would
// share their data until the next write).
struct MetricHistogram
{
    std::vector<double> bounds_s;   // ascending; +Inf is implied
    std::vector<qint64> counts;     // per bound, not cumulative
    qint64 count = 0;
    double sum_s = 0;

    explicit MetricHistogram(const QVector<double> &bounds = {})
        : bounds_s(bounds.begin(), bounds.end()), counts(size_t(bounds.size()), 0)
    {
    }

    void observe(double seconds)
    {
        for (size_t i = 0; i < bounds_s.size(); ++i) {
            if (seconds <= bounds_s[i]) {
                ++counts[i];
                break;
            }
        }
        ++count;
        sum_s += seconds;
    }
};

#endif // METRICHISTOGRAM_H
