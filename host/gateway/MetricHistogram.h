#ifndef METRICHISTOGRAM_H
#define METRICHISTOGRAM_H

#include <QVector>

// A Prometheus histogram of seconds: cumulative counts per upper bound,
// their sum and count. A plain value; whoever holds one locks it.
struct MetricHistogram
{
    QVector<double> bounds_s;     // ascending; +Inf is implied
    QVector<qint64> counts;       // per bound, not cumulative
    qint64 count = 0;
    double sum_s = 0;

    explicit MetricHistogram(const QVector<double> &bounds = {}) : bounds_s(bounds), counts(bounds.size(), 0) {}

    void observe(double seconds)
    {
        for (int i = 0; i < bounds_s.size(); ++i) {
            if (seconds <= bounds_s.at(i)) {
                ++counts[i];
                break;
            }
        }
        ++count;
        sum_s += seconds;
    }
};

#endif // METRICHISTOGRAM_H
