/*
 * Reduces series of samples to single order statistics; quantile sorts its own copy and median is
 * its 0.5 case. An empty series gives NaN, or an empty array from rounded.
 */
#include "Stats.h"

#include <QtMath>

#include <algorithm>

namespace Stats {

double quantile(QVector<double> samples, double q)
{
    if (samples.isEmpty())
        return qQNaN();
    std::sort(samples.begin(), samples.end());
    // The position may fall between two samples: for 1, 2, 4, 8 and q = 0.5 it is 1.5, giving 2 *
    // 0.5 + 4 * 0.5 = 3.
    const double position = q * double(samples.size() - 1);
    const int below = int(position);
    const int above = qMin(below + 1, int(samples.size()) - 1);
    const double weight = position - below;
    return samples.at(below) * (1.0 - weight) + samples.at(above) * weight;
}

double median(QVector<double> samples)
{
    return quantile(std::move(samples), 0.5);
}

double minimum(const QVector<double> &samples)
{
    return samples.isEmpty() ? qQNaN() : *std::min_element(samples.begin(), samples.end());
}

QJsonArray rounded(const QVector<double> &samples)
{
    QJsonArray array;
    for (double sample : samples)
        array.append(qRound64(sample * 1000.0) / 1000.0);
    return array;
}

} // namespace Stats
